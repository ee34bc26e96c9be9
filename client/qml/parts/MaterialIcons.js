.pragma library

// The code points of the Material Icons glyphs the client shows, by name: one
// table shared by every MaterialIcon.
var codepoints = {
    "account_circle": "\ue853",
    "arrow_back": "\ue5c4",
    "broken_image": "\ue3ad",
    "chevron_left": "\ue5cb",
    "chevron_right": "\ue5cc",
    "cloud_off": "\ue2c1",
    "content_copy": "\ue14d",
    "delete": "\ue872",
    "error": "\ue000",
    "error_outline": "\ue001",
    "logout": "\ue9ba",
    "menu": "\ue5d2",
    "more_horiz": "\ue5d3",
    "notifications": "\ue7f4",
    "notifications_off": "\ue7f6",
    "person": "\ue7fd",
    "save": "\ue161",
    "share": "\ue80d"
}
