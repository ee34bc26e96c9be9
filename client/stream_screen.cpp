/*
 * Runs the trade stream screen: it loads the strategies, picks one, shows its trades page by page
 * and adds live trades as they arrive. componentComplete() starts the work, and from then on user
 * actions and live messages drive it. The coroutines are mostly started without being awaited, so
 * they interleave at each co_await and share the selection, the offset and the trade model. Views
 * follow through changed() and the model's own signals. Dialogs get a copy of a strategy record
 * and call back into the screen when accepted.
 */
#include "stream_screen.h"

#include "api_service.h"
#include "config.h"
#include "failure.h"
#include "log.h"
#include "preferences_store.h"
#include "wire_format.h"

using varn::logLine;

namespace {

// The "id" members of two records denote the same strategy.
bool sameId(const Json &a, const Json &b)
{
    const Json &idA = records::member(a, "id");
    const Json &idB = records::member(b, "id");
    // Two records that both lack an id do not match, although null equals null in JSON.
    return !idA.is_null() && idA == idB;
}

} // namespace

// ---------------------------------------------------------------- TradeListModel

int TradeListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant TradeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const TradeRecord &trade = m_trades[size_t(index.row())];
    switch (role) {
    case HasScreenshotRole:
        return !records::member(trade, "screenshot").is_null();
    case ScreenshotUrlRole:
        // A trade without a screenshot gives an empty string, so the base URL is not handed out as
        // if it were an image.
        if (records::member(trade, "screenshot").is_null())
            return QString();
        return Config::imageBaseUrl + records::memberText(trade, "screenshot");
    case PositionTextRole:
        if (records::member(trade, "position_info").is_null())
            return QStringLiteral("Brak informacji");
        return records::memberText(trade, "position_info");
    case TimestampTextRole:
        if (records::member(trade, "timestamp").is_null())
            return QString();
        return records::memberText(trade, "timestamp");
    default:
        return {};
    }
}

QHash<int, QByteArray> TradeListModel::roleNames() const
{
    return {
        {HasScreenshotRole, "hasScreenshot"},
        {ScreenshotUrlRole, "screenshotUrl"},
        {PositionTextRole, "positionText"},
        {TimestampTextRole, "timestampText"},
    };
}

void TradeListModel::replace(TradeList trades)
{
    // Both sizes are taken before anything moves. Going from 30 rows to 10 removes rows 10 to 29
    // and overwrites 0 to 9; going from 4 to 10 overwrites 0 to 3 and inserts 4 to 9.
    const int oldCount = count();
    const int newCount = int(trades.size());
    if (newCount < oldCount) {
        // Qt needs the begin call before the data changes and the end call after it, with an
        // inclusive last row.
        beginRemoveRows({}, newCount, oldCount - 1);
        m_trades.resize(size_t(newCount));
        endRemoveRows();
    }
    const int kept = std::min(oldCount, newCount);
    for (int row = 0; row < kept; ++row)
        m_trades[size_t(row)] = std::move(trades[size_t(row)]);
    // With nothing kept, index(kept - 1) would ask for row -1.
    if (kept > 0)
        emit dataChanged(index(0), index(kept - 1));
    if (newCount > oldCount) {
        beginInsertRows({}, oldCount, newCount - 1);
        for (int row = oldCount; row < newCount; ++row)
            m_trades.push_back(std::move(trades[size_t(row)]));
        endInsertRows();
    }
    // Emitted last, so a listener that reads the rows finds them complete.
    if (newCount != oldCount)
        emit countChanged();
}

void TradeListModel::append(TradeList trades)
{
    // An empty insertion would give beginInsertRows() a last row below its first, which Qt does
    // not accept.
    if (trades.empty())
        return;
    // Ten new trades after ten existing ones take rows 10 to 19.
    beginInsertRows({}, count(), count() + int(trades.size()) - 1);
    for (TradeRecord &trade : trades)
        m_trades.push_back(std::move(trade));
    endInsertRows();
    emit countChanged();
}

// ---------------------------------------------------------------- StrategyDialogState

StrategyDialogState::StrategyDialogState(Kind kind, StrategyRecord strategy, StreamScreenState *screen)
    : QObject(screen)
    , m_kind(kind)
    , m_strategy(std::move(strategy))
    , m_screen(screen)
{
    const Json &isPublic = records::member(m_strategy, "is_public");
    // The type is tested before get(), so a member of another type reads as not public instead of
    // being converted.
    m_isPublic = isPublic.is_number_integer() && isPublic.get<qint64>() == 1;
}

QString StrategyDialogState::kind() const
{
    return m_kind == Kind::Share ? QStringLiteral("share") : QStringLiteral("delete");
}

QString StrategyDialogState::title() const
{
    if (m_kind == Kind::Share)
        return QStringLiteral("Udostępnij strategię: ") + records::memberText(m_strategy, "name");
    return QStringLiteral("Usuń strategię");
}

QString StrategyDialogState::text() const
{
    if (m_kind == Kind::Share)
        return QString();
    return QStringLiteral("Czy na pewno chcesz usunąć strategię \"") + records::memberText(m_strategy, "name") +
           QStringLiteral("\"? Ta operacja jest nieodwracalna.");
}

void StrategyDialogState::setIsPublic(bool value)
{
    // Setting the current value again stays silent, which keeps a two-way binding from looping.
    if (value == m_isPublic)
        return;
    m_isPublic = value;
    emit changed();
}

void StrategyDialogState::setShareUsername(const QString &value)
{
    if (value == m_shareUsername)
        return;
    m_shareUsername = value;
    emit changed();
}

void StrategyDialogState::accept()
{
    // The screen is held by QPointer, so a click that arrives after its destruction does nothing.
    if (!m_screen)
        return;
    if (m_kind == Kind::Share) {
        // The record is passed by value, so the request does not depend on this dialog, which
        // dismiss() may delete meanwhile.
        m_screen->shareOrPublish(m_strategy, m_isPublic, m_shareUsername);
        return;
    }
    const Json &id = records::member(m_strategy, "id");
    if (!id.is_number_integer())
        return; // a record without an integer id cannot be deleted
    m_screen->_deleteStrategy(id.get<qint64>());
}

// ---------------------------------------------------------------- StreamScreenState

StreamScreenState::StreamScreenState(QObject *parent)
    : QObject(parent)
    , m_trades(new TradeListModel(this))
{}

StreamScreenState::~StreamScreenState()
{
    // The listener's lambdas hold a raw this, and the shared stream can outlive the screen. A
    // subscription of -1 means none was made.
    if (m_liveStream && m_liveSubscription >= 0)
        m_liveStream->unsubscribe(m_liveSubscription);
}

void StreamScreenState::setApiService(ApiService *api)
{
    if (api == m_apiService)
        return;
    m_apiService = api;
    emit apiServiceChanged();
}

void StreamScreenState::componentComplete()
{
    if (!m_apiService)
        return;
    // Set before the loads start, because the strategy labels and isOwnStrategy() compare against
    // it. It is copied only here; setApiService() does not refresh it or start the loads again.
    m_currentUserId = m_apiService->userId;
    // Both tasks start running at once and go on independently after their first suspension.
    _loadUsername();
    _loadLastSelectedStrategy();
    try {
        m_liveStream = m_apiService->getStream();
    } catch (const std::exception &) {
        return; // screen start ends here: both loads run on, without live updates
    }
    if (!m_liveStream) {
        logLine(QStringLiteral("Błąd: Brak dostępnego strumienia WebSocket."));
        return;
    }
    // The id is kept for the destructor, which needs it to unsubscribe.
    m_liveSubscription =
        m_liveStream->subscribe(this, LiveStream::Listener{
                                          [this](const LiveMessage &message) { _onLiveMessage(message); },
                                          [this](const QString &error) { _onLiveError(error); },
                                          {},
                                      });
}

QString StreamScreenState::strategyLabel(const StrategyRecord &strategy) const
{
    const QString name = records::memberText(strategy, "name");
    // A strategy "Alfa" reads "Alfa (Moja)" for its owner and "Alfa (jan)" for others when the
    // owner's name is jan.
    if (isOwnStrategy(strategy))
        return name + QStringLiteral(" (Moja)");
    return name + QStringLiteral(" (") + records::memberText(strategy, "owner_username") + u')';
}

bool StreamScreenState::isOwnStrategy(const StrategyRecord &strategy) const
{
    const Json &owner = records::member(strategy, "user_id");
    // With no current user id, no strategy counts as the user's own.
    return m_currentUserId && owner.is_number_integer() && owner.get<qint64>() == *m_currentUserId;
}

QVariantList StreamScreenState::strategyEntries() const
{
    QVariantList entries;
    entries.reserve(qsizetype(m_strategies.size()));
    for (const StrategyRecord &strategy : m_strategies)
        entries.append(QVariantMap{{QStringLiteral("label"), strategyLabel(strategy)},
                                   {QStringLiteral("own"), isOwnStrategy(strategy)}});
    return entries;
}

int StreamScreenState::selectedIndex() const
{
    if (!m_selectedStrategy)
        return -1;
    for (size_t i = 0; i < m_strategies.size(); ++i) {
        // The selection is a copy, not a pointer into the list. Matching by id still finds it when
        // a reload brought changed fields; full equality covers records without an id.
        if (m_strategies[i] == *m_selectedStrategy || sameId(m_strategies[i], *m_selectedStrategy))
            return int(i);
    }
    // Also reached when the selected strategy is no longer in the reloaded list.
    return -1;
}

QString StreamScreenState::selectedLabel() const
{
    return m_selectedStrategy ? strategyLabel(*m_selectedStrategy) : QString();
}

bool StreamScreenState::selectedIsOwn() const
{
    return m_selectedStrategy && isOwnStrategy(*m_selectedStrategy);
}

std::optional<StrategyRecord> StreamScreenState::strategyAt(int index) const
{
    // -1 means the selection, which may itself be empty. Other indexes outside the list give no
    // strategy, and the result is a copy that survives a reload.
    if (index == -1)
        return m_selectedStrategy;
    if (index < 0 || size_t(index) >= m_strategies.size())
        return std::nullopt;
    return m_strategies[size_t(index)];
}

QCoro::Task<> StreamScreenState::_loadUsername()
{
    // The screen can be destroyed while a coroutine is suspended. The QPointer lives in the
    // coroutine's frame, so testing it after each co_await tells whether members may still be
    // touched. The other coroutines of this class follow the same pattern.
    QPointer self(this);
    try {
        auto username = co_await m_credentialStore.read(CredentialStore::savedUsername);
        if (!self)
            co_return;
        // An absent entry leaves this empty, so hasUsername() stays false.
        m_username = std::move(username);
        emit changed();
    } catch (const std::exception &) {
        // The header keeps its spinner; nothing else depends on the name.
    }
}

QCoro::Task<> StreamScreenState::_loadLastSelectedStrategy()
{
    QPointer self(this);
    std::optional<qint64> lastSelected;
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (!self)
            co_return;
        lastSelected = preferences->getInt(PreferencesStore::lastSelectedStrategyId);
    } catch (const std::exception &) {
        co_return; // the strategies stay unloaded and the selector keeps its spinner
    }

    // A varn::Failure from the request is handled inside, so the code below then runs with the
    // list as it was, which at screen start is empty.
    co_await _fetchStrategies();
    if (!self)
        co_return;

    m_selectedStrategy.reset();
    if (!m_strategies.empty()) {
        // The first strategy is the fallback. With ids 4, 7 and 9, a stored 7 selects 7, while a
        // stored 5 or no stored id selects 4.
        m_selectedStrategy = m_strategies.front();
        if (lastSelected) {
            for (const StrategyRecord &strategy : m_strategies) {
                const Json &id = records::member(strategy, "id");
                if (id.is_number_integer() && id.get<qint64>() == *lastSelected) {
                    m_selectedStrategy = strategy;
                    break;
                }
            }
        }
    }
    emit changed();
    // Comes after the selection is settled, since the fetch reads it; without a selection it
    // returns at once.
    _fetchTrades();
}

QCoro::Task<> StreamScreenState::_fetchStrategies()
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    logLine(QStringLiteral("Pobieranie strategii..."));
    try {
        // Thrown inside the try so that a missing client takes the same path as a failed request
        // and the loading state ends.
        if (!api)
            throw varn::Failure(QStringLiteral("no backend client"));
        StrategyList strategies = co_await api->fetchStrategies();
        if (!self)
            co_return;
        // The list is replaced only after a successful answer; a failure keeps the earlier one.
        m_strategies = std::move(strategies);
        m_isLoadingStrategies = false;
        emit changed();
    } catch (const varn::Failure &failure) {
        if (!self)
            co_return;
        logLine(QStringLiteral("Błąd podczas pobierania strategii: ") + failure.text());
        m_isLoadingStrategies = false;
        emit changed();
    }
}

QCoro::Task<> StreamScreenState::_fetchTrades()
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    if (!m_selectedStrategy || !api)
        co_return;
    // A copy, because m_selectedStrategy can change while the request is pending.
    const StrategyRecord strategy = *m_selectedStrategy;
    logLine(QStringLiteral("Pobieranie transakcji dla strategii ID: ") + records::memberText(strategy, "id"));
    // The first page starts at 0 again, so the next loadMoreTrades() asks for offset 10.
    m_tradeOffset = 0;
    emit changed();
    try {
        TradeList page = co_await api->fetchTrades(0, records::memberInt(strategy, "id"));
        if (!self)
            co_return;
        // The old rows stay visible until the page has arrived, and remain if the request fails.
        m_trades->replace(std::move(page));
    } catch (const varn::Failure &failure) {
        if (!self)
            co_return;
        logLine(QStringLiteral("Błąd podczas pobierania transakcji: ") + failure.text());
    }
}

QCoro::Task<> StreamScreenState::loadMoreTrades()
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    if (!m_selectedStrategy || !api)
        co_return;
    const StrategyRecord strategy = *m_selectedStrategy;
    // Raised before the request, so overlapping presses each ask for their own page.
    m_tradeOffset += 10;
    // Fixed for this request, since another press may raise the member while it waits. Two quick
    // presses after a first page ask for offsets 10 and 20.
    const qint64 offset = m_tradeOffset;
    emit changed();
    logLine(QStringLiteral("Ładowanie dodatkowych transakcji... Offset: %1, Limit: %2, Strategia ID: %3")
                .arg(offset)
                .arg(m_pageLimit)
                .arg(records::memberText(strategy, "id")));
    try {
        TradeList page = co_await api->fetchTradesWithPagination(offset, records::memberInt(strategy, "id"));
        if (!self)
            co_return;
        // An empty page marks the end of the trades; the rows shown stay as they are.
        if (page.empty())
            logLine(QStringLiteral("Brak dostępnych dalszych transakcji."));
        else
            m_trades->append(std::move(page));
    } catch (const varn::Failure &failure) {
        if (!self)
            co_return;
        logLine(QStringLiteral("Błąd podczas ładowania dodatkowych transakcji: ") + failure.text());
    }
}

void StreamScreenState::_onStrategyChanged(int index)
{
    // strategyAt() would answer -1 with the current selection, so negative indexes are rejected
    // here to avoid storing and loading it again.
    if (auto strategy = strategyAt(index); strategy && index >= 0)
        onStrategyChanged(std::move(*strategy));
}

QCoro::Task<> StreamScreenState::onStrategyChanged(StrategyRecord strategy)
{
    QPointer self(this);
    // Set before the first suspension, so the selector follows the click without waiting for the
    // preferences. The parameter is taken by value and stays valid for the rest of the coroutine.
    m_selectedStrategy = strategy;
    emit changed();
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (!self)
            co_return;
        const std::optional<qint64> id = records::memberInt(strategy, "id");
        if (!id)
            throw varn::Failure(QStringLiteral("the strategy has no id"));
        // Awaited before the trades are fetched: a choice that cannot be saved ends in the handler
        // below.
        co_await preferences->setInt(PreferencesStore::lastSelectedStrategyId, *id);
        if (!self)
            co_return;
    } catch (const std::exception &) {
        co_return; // the choice stays on screen, but is neither stored nor loaded
    }
    _fetchTrades();
}

QCoro::Task<> StreamScreenState::onLogout()
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    if (!api)
        co_return;
    try {
        co_await api->logout();
    } catch (const std::exception &) {
        co_return; // the user stays on this screen
    }
    if (!self)
        co_return;
    // Emitted only after the backend call has succeeded.
    emit loggedOut();
}

void StreamScreenState::_onLiveMessage(const LiveMessage &message)
{
    logLine(QStringLiteral("Otrzymano wiadomość WebSocket: ") + wire::liveMessageText(message));
    wire::LiveItem item = wire::classifyLiveMessage(message);
    switch (item.kind) {
    case wire::LiveKind::Announcement:
        // An announcement carries no row to show; it reloads the first page of the selected
        // strategy, which also resets the offset.
        _fetchTrades();
        break;
    case wire::LiveKind::Trade: {
        // append() takes a list, so the single trade is wrapped in one. The offset is left alone,
        // as it counts requested pages, not rows.
        TradeList appended;
        appended.push_back(std::move(item.value));
        m_trades->append(std::move(appended));
        break;
    }
    case wire::LiveKind::Unusable:
        logLine(QStringLiteral("Błąd podczas dekodowania wiadomości WebSocket: ") + item.error);
        break;
    }
}

void StreamScreenState::_onLiveError(const QString &error)
{
    logLine(QStringLiteral("Błąd podczas odbierania danych WebSocket: ") + error);
}

void StreamScreenState::_showShareStrategyDialog(int index)
{
    // The dialog is a child of this screen: it lives until dismiss() or until the screen is
    // destroyed. With index -1 and no selection, nothing opens.
    if (auto strategy = strategyAt(index))
        emit dialogRequested(new StrategyDialogState(StrategyDialogState::Kind::Share, std::move(*strategy), this));
}

void StreamScreenState::_confirmDeleteStrategy(int index)
{
    // Nothing is deleted yet; the request goes out when the dialog's accept() calls
    // _deleteStrategy().
    if (auto strategy = strategyAt(index))
        emit dialogRequested(new StrategyDialogState(StrategyDialogState::Kind::Delete, std::move(*strategy), this));
}

QCoro::Task<> StreamScreenState::_deleteStrategy(qint64 strategyId)
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    if (!api)
        co_return;
    try {
        co_await api->deleteStrategy(strategyId);
        if (!self)
            co_return;
        // Compared against the selection as it was before the reload, which leaves it alone.
        co_await _fetchStrategies();
        if (!self)
            co_return;
        // Reached even if the reload failed, because _fetchStrategies() handles that failure
        // itself. Deleting a strategy other than the selected one leaves the selection and its
        // trades in place.
        if (m_selectedStrategy) {
            const Json &selectedId = records::member(*m_selectedStrategy, "id");
            if (selectedId.is_number() && selectedId == Json(strategyId)) {
                // The screen is cleared before the preferences are awaited, so the deleted
                // strategy's trades do not linger during that wait.
                m_selectedStrategy.reset();
                m_trades->replace({});
                emit changed();
                PreferencesStore *preferences = co_await PreferencesStore::obtain();
                if (!self)
                    co_return;
                // Forgets the stored id, so the next start falls back to the first strategy.
                co_await preferences->remove(PreferencesStore::lastSelectedStrategyId);
            }
        }
    } catch (const varn::Failure &failure) {
        if (!self)
            co_return;
        logLine(QStringLiteral("Błąd podczas usuwania strategii: ") + failure.text());
        emit messageBarRequested(QStringLiteral("Błąd podczas usuwania strategii."));
    }
}

QCoro::Task<> StreamScreenState::shareOrPublish(StrategyRecord strategy, bool isPublic, QString shareUsername)
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    if (!api)
        co_return;
    // A failed request ends the action quietly: its own lines are the only trace.
    try {
        // The public switch wins: when it is on, shareUsername is ignored. With it off and no name
        // entered, nothing is sent.
        if (isPublic) {
            const std::optional<qint64> id = records::memberInt(strategy, "id");
            const Json &name = records::member(strategy, "name");
            const Json &description = records::member(strategy, "description");
            // The name must be text, while the description may be text or null; a record of
            // another shape ends the action before any request.
            if (!id || !name.is_string() || !(description.is_string() || description.is_null()))
                co_return;
            // Stays empty for a null description, which keeps it distinct from an empty text.
            std::optional<QString> descriptionText;
            if (description.is_string())
                descriptionText = QString::fromStdString(description.get<std::string>());
            co_await api->updateStrategy(*id, descriptionText, QString::fromStdString(name.get<std::string>()));
            if (!self)
                co_return;
            // Reloads the list so that it reflects the update; sharing with one user skips this.
            co_await _fetchStrategies();
        } else if (!shareUsername.isEmpty()) {
            const std::optional<qint64> id = records::memberInt(strategy, "id");
            if (!id)
                co_return;
            co_await api->shareStrategy(*id, shareUsername);
        }
    } catch (const std::exception &) {
    }
}
