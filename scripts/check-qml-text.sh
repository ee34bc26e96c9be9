#!/usr/bin/env bash
# Fails when a view could render text as markup. Qt's text elements guess the
# format of what they show, and read anything that looks like HTML as HTML:
# names, positions and descriptions of other users' strategies would draw
# images from anywhere and take any size. So, in client/qml/:
#   - every Label, Text and TextEdit sets `textFormat: Text.PlainText`;
#   - a tooltip is a PlainToolTip (the style's ToolTip reads markup), and the
#     shared one (`ToolTip.text:`) shows only a fixed text, as the `tooltip`
#     of an IconButton or an EdgeButton, which they show there, is;
#   - a control that draws its own `text` or `title` (buttons, delegates, menu
#     items, dialogs without a header of their own) gets a fixed text.
# A fixed text is a string literal, or a choice between two (`c ? "a" : "b"`).
# A binding that the check cannot read as fixed carries its reason at the end
# of the line: `// qml-text: <why it is never markup>`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

files=$(find client/qml -name '*.qml' | sort)
# shellcheck disable=SC2086
awk '
function report(message) {
    printf "%s:%d: %s\n", FILENAME, FNR, message
    failed = 1
}
function isText(type) { return type == "Label" || type == "Text" || type == "TextEdit" }
function isControl(type) {
    return type ~ /^(Button|RoundButton|ToolButton|TextButton|RaisedButton|DelayButton|TabButton|MenuItem|ItemDelegate|CheckBox|CheckDelegate|Switch|SwitchDelegate|RadioButton|RadioDelegate|SwipeDelegate|Dialog|Menu|MenuBarItem|GroupBox|Frame|Pane|Page)$/
}
# A value made of string literals alone, or a choice between two of them.
function isFixed(value,    v) {
    v = value
    gsub(/"([^"\\]|\\.)*"/, "\"\"", v)
    gsub(/\x27([^\x27\\]|\\.)*\x27/, "\"\"", v)
    sub(/^[ \t]+/, "", v); sub(/[ \t;]+$/, "", v)
    if (v == "\"\"") return 1
    return v ~ /^[!A-Za-z0-9_.() =&|<>]+\?[ \t]*""[ \t]*:[ \t]*""$/
}
# One property binding of the element open at the top of the stack.
function binding(statement, marked,    name, value, colon) {
    if (depth == 0 || kind[depth] == "") return
    colon = index(statement, ":")
    if (colon == 0) return
    name = substr(statement, 1, colon - 1)
    gsub(/[ \t]/, "", name)
    value = substr(statement, colon + 1)
    if (name == "textFormat" && value ~ /Text\.PlainText/) plain[depth] = 1
    else if (name == "contentItem") ownContent[depth] = 1
    else if (name == "header") ownHeader[depth] = 1
    else if (name == "ToolTip.text" && !marked && !isFixed(value) && value !~ /^[ \t]*tooltip[ \t;]*$/)
        report("the shared tooltip shows markup: give it a fixed text, or use a PlainToolTip")
    # IconButton and EdgeButton show their `tooltip` in the shared tooltip.
    else if (name == "tooltip" && !marked && !isFixed(value))
        report("a tooltip shows markup: give it a fixed text")
    else if ((name == "text" || name == "title") && isControl(kind[depth]) && !marked && !isFixed(value)) {
        pendingName[depth] = pendingName[depth] name " "
        pendingValue[depth, name] = value
        pendingLine[depth, name] = FNR
    }
}
function openElement(type) {
    depth++
    kind[depth] = type
    plain[depth] = 0; ownContent[depth] = 0; ownHeader[depth] = 0
    pendingName[depth] = ""
    startLine[depth] = FNR
    if (type == "ToolTip" && FILENAME !~ /\/PlainToolTip\.qml$/)
        report("a ToolTip reads markup in its text: use PlainToolTip")
}
function closeElement(    n, names, i) {
    if (depth == 0) return
    if (isText(kind[depth]) && !plain[depth]) {
        printf "%s:%d: %s without textFormat: Text.PlainText\n", FILENAME, startLine[depth], kind[depth]
        failed = 1
    }
    n = split(pendingName[depth], names, " ")
    for (i = 1; i <= n; i++) {
        if (names[i] == "text" && ownContent[depth]) continue
        if (names[i] == "title" && ownHeader[depth]) continue
        printf "%s:%d: %s draws its %s as markup: give it a fixed text\n", FILENAME, pendingLine[depth, names[i]],
            kind[depth], names[i]
        failed = 1
    }
    depth--
}
FNR == 1 { depth = 0; inComment = 0 }
{
    line = $0
    marked = line ~ /\/\/ qml-text: /
    # Block comments, then line comments; strings keep their place for the braces.
    if (inComment) {
        if (index(line, "*/") == 0) next
        line = substr(line, index(line, "*/") + 2); inComment = 0
    }
    statement = ""
    quote = ""
    for (i = 1; i <= length(line); i++) {
        c = substr(line, i, 1)
        if (quote != "") {
            statement = statement c
            if (c == "\\") { i++; statement = statement substr(line, i, 1); continue }
            if (c == quote) quote = ""
            continue
        }
        if (c == "\"" || c == "\x27" || c == "`") { quote = c; statement = statement c; continue }
        if (c == "/" && substr(line, i + 1, 1) == "/") break
        if (c == "/" && substr(line, i + 1, 1) == "*") {
            rest = substr(line, i + 2)
            if (index(rest, "*/") == 0) { inComment = 1; break }
            i += index(rest, "*/") + 2
            continue
        }
        if (c == "{") {
            # An element when a type name stands right before the brace.
            type = ""
            if (match(statement, /[A-Z][A-Za-z0-9_]*(\.[A-Z][A-Za-z0-9_]*)*[ \t]*$/)) {
                type = substr(statement, RSTART, RLENGTH)
                gsub(/[ \t]/, "", type)
                sub(/^.*\./, "", type)
                pre = substr(statement, 1, RSTART - 1)
                # "name: Type {" binds an element too; "=> {", "on x {" do not.
                if (pre !~ /^[ \t]*([A-Za-z_][A-Za-z0-9_.]*[ \t]*:[ \t]*)?$/) type = ""
                # The element takes the place of one the style would draw.
                else if (depth > 0 && pre ~ /^[ \t]*contentItem[ \t]*:/) ownContent[depth] = 1
                else if (depth > 0 && pre ~ /^[ \t]*header[ \t]*:/) ownHeader[depth] = 1
            }
            if (type == "") {
                depth++
                kind[depth] = ""; plain[depth] = 0; pendingName[depth] = ""
                statement = ""
                continue
            }
            openElement(type)
            statement = ""
            continue
        }
        if (c == "}") {
            if (statement ~ /[^ \t]/) binding(statement, marked)
            closeElement()
            statement = ""
            continue
        }
        if (c == ";") {
            binding(statement, marked)
            statement = ""
            continue
        }
        statement = statement c
    }
    if (statement ~ /[^ \t]/) binding(statement, marked)
}
END { exit failed }
' $files || {
    echo "check-qml-text: a view could show backend or user text as markup (see scripts/check-qml-text.sh)" >&2
    exit 1
}
