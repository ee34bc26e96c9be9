#include "screens/stream_screen.h"

#include "backend/api_service.h"
#include "backend/backend_request.h"
#include "base/failure.h"
#include "base/log.h"
#include "screenshots/image_cache.h"
#include "stores/preferences_store.h"

#include <utility>

using varn::logLine;

StreamScreenState::StreamScreenState(QObject *parent)
    : QObject(parent)
    , m_trades(new TradeListModel(this))
    , m_strategies(new StrategyListModel(this))
    , m_alerts(new TradeAlerts(this))
    , m_feed(new CombinedFeed(this))
    , m_background(new BackgroundTray(this))
{
    m_trades->setStrategyNames(m_strategies);
    m_alerts->setStrategies(m_strategies);
    m_feed->setStrategies(m_strategies);
    // Whatever list brought a trade, the combined feed tells what is news, and
    // the alerts tell the user.
    connect(m_trades, &TradeListModel::tradesArrived, this,
            [this](const Json &listStrategyId, const TradeList &trades) {
                if (m_followAll)
                    m_feed->takeArrivals(listStrategyId, trades);
                else
                    alertOpenStrategyArrivals(listStrategyId, trades);
            });
    connect(m_trades, &TradeListModel::allStrategiesPageLoaded, m_feed, &CombinedFeed::takePage);
    connect(m_feed, &CombinedFeed::tradesArrived, m_alerts,
            qOverload<const TradeArrivals &>(&TradeAlerts::tradesArrived));
    connect(m_feed, &CombinedFeed::strategiesWanted, this, [this] { rereadStrategiesTask(); });
    connect(m_alerts, &TradeAlerts::openRequested, this, &StreamScreenState::openTrade);
    // An alert of a trade deleted since: said, rather than opening its list without a word.
    connect(m_trades, &TradeListModel::shownTradeMissing, this,
            [this] { emit actionFailed(QStringLiteral("Ta transakcja została usunięta.")); });
    connect(m_strategies, &StrategyListModel::mutedChanged, this, &StreamScreenState::selectedMutedChanged);
    // The tray's tooltip tells what waits unread.
    connect(m_strategies, &StrategyListModel::unreadChanged, m_background,
            [this] { m_background->setUnreadCount(m_strategies->unreadTotal()); });
    loadCompactCardsTask();
    loadRunInBackgroundTask();
}

StreamScreenState::~StreamScreenState() = default;

QCoro::Task<> StreamScreenState::loadCompactCardsTask()
{
    QPointer self(this);
    PreferencesStore *preferences = co_await PreferencesStore::obtain();
    if (!self || m_compactCardsChosen)
        co_return;
    const bool stored = preferences->getInt(compactCardsKey).value_or(0) != 0;
    if (stored != m_compactCards) {
        m_compactCards = stored;
        emit compactCardsChanged();
    }
}

QCoro::Task<> StreamScreenState::storeCompactCardsTask(bool compact)
{
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        co_await preferences->setInt(compactCardsKey, compact ? 1 : 0);
    } catch (const std::exception &) {
        // The switch still holds for this run; the next start reads the old value.
    }
}

void StreamScreenState::setCompactCards(bool compact)
{
    m_compactCardsChosen = true;
    if (compact == m_compactCards)
        return;
    m_compactCards = compact;
    emit compactCardsChanged();
    storeCompactCardsTask(compact);
}

QCoro::Task<> StreamScreenState::loadRunInBackgroundTask()
{
    QPointer self(this);
    PreferencesStore *preferences = co_await PreferencesStore::obtain();
    if (!self || m_runInBackgroundChosen)
        co_return;
    const bool stored = preferences->getInt(runInBackgroundKey).value_or(0) != 0;
    if (stored != m_runInBackground) {
        m_runInBackground = stored;
        m_background->setEnabled(stored);
        emit runInBackgroundChanged();
    }
}

QCoro::Task<> StreamScreenState::storeRunInBackgroundTask(bool run)
{
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        co_await preferences->setInt(runInBackgroundKey, run ? 1 : 0);
    } catch (const std::exception &) {
        // The switch still holds for this run; the next start reads the old value.
    }
}

void StreamScreenState::setRunInBackground(bool run)
{
    m_runInBackgroundChosen = true;
    if (run == m_runInBackground)
        return;
    m_runInBackground = run;
    m_background->setEnabled(run);
    emit runInBackgroundChanged();
    storeRunInBackgroundTask(run);
}

void StreamScreenState::alertOpenStrategyArrivals(const Json &listStrategyId, const TradeList &trades)
{
    if (trades.empty())
        return;
    const QString name = m_selectedStrategy ? records::name(*m_selectedStrategy) : QString();
    TradeArrivals arrivals;
    arrivals.reserve(trades.size());
    for (const TradeRecord &trade : trades) {
        const Json &own = records::strategyId(trade);
        arrivals.push_back({trade, own.is_null() ? listStrategyId : own, name});
    }
    m_alerts->tradesArrived(arrivals);
}

bool StreamScreenState::storedFollowAllStrategies(PreferencesStore *preferences) const
{
    if (!m_currentUserId)
        return false;
    const QString user = QString::number(*m_currentUserId);
    if (const std::optional<qint64> stored = preferences->getInt(followAllStrategiesGroup + u'/' + user))
        return *stored != 0;
    if (preferences->getInt(PreferencesStore::allStrategiesSelected).value_or(0) == 1)
        return true;
    const QString muted = StrategyListModel::mutedGroup + u'/' + user;
    const QStringList keys = preferences->childKeys(muted);
    return std::any_of(keys.begin(), keys.end(),
                       [&](const QString &key) { return preferences->getInt(muted + u'/' + key).value_or(0) != 0; });
}

void StreamScreenState::applyFollowAllStrategies(bool follow)
{
    if (follow == m_followAll)
        return;
    m_followAll = follow;
    // The rows move with the combined entry: the selection is announced anew.
    m_strategies->setCombinedEntry(follow);
    m_feed->setEnabled(follow);
    emit followAllStrategiesChanged();
    emit selectionChanged();
    emit selectedMutedChanged();
}

void StreamScreenState::setFollowAllStrategies(bool follow)
{
    m_followAllChosen = true;
    if (follow == m_followAll)
        return;
    const bool leavesCombinedList = !follow && m_allStrategies;
    applyFollowAllStrategies(follow);
    if (m_currentUserId)
        storeFollowAllStrategiesTask(*m_currentUserId, follow);
    // The combined list has no entry any more: the strategy chosen last opens.
    if (leavesCombinedList)
        leaveCombinedListTask();
}

QCoro::Task<> StreamScreenState::leaveCombinedListTask()
{
    QPointer self(this);
    std::optional<qint64> last;
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (!self)
            co_return;
        last = preferences->getInt(PreferencesStore::lastSelectedStrategyId);
    } catch (const std::exception &) {
        // The first strategy, then.
    }
    if (!m_allStrategies || m_followAll)
        co_return; // the user chose again meanwhile
    const StrategyList &list = strategies();
    if (list.empty()) {
        setSelectedStrategy(std::nullopt);
        co_return;
    }
    StrategyRecord next = list.front();
    for (const StrategyRecord &strategy : list) {
        if (last && records::integerId(strategy) == last) {
            next = strategy;
            break;
        }
    }
    selectStrategyTask(std::move(next));
}

QCoro::Task<> StreamScreenState::storeFollowAllStrategiesTask(qint64 userId, bool follow)
{
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        co_await preferences->setInt(followAllStrategiesGroup + u'/' + QString::number(userId), follow ? 1 : 0);
    } catch (const std::exception &) {
        // The switch still holds for this run; the next start reads the old value.
    }
}

LiveFeed *StreamScreenState::liveFeed() const
{
    return m_apiService ? m_apiService->liveFeed() : nullptr;
}

void StreamScreenState::setApiService(ApiService *api)
{
    if (api == m_apiService)
        return;
    m_apiService = api;
    m_trades->setApiService(api);
    m_feed->setApiService(api);
    emit apiServiceChanged();
}

void StreamScreenState::componentComplete()
{
    if (!m_apiService)
        return;
    m_currentUserId = m_apiService->userId;
    m_strategies->setCurrentUserId(m_currentUserId);
    m_feed->setUserId(m_currentUserId);
    loadUsernameTask();
    loadLastSelectedStrategyTask();
    // An ended session leads back to the login form, where the next person on
    // this computer may log in: this user's screenshots go, as at logout.
    connect(m_apiService, &ApiService::sessionEnded, this, [] { ImageCacheFactory::clearDiskCaches(); });
    try {
        m_liveStream = m_apiService->getStream();
    } catch (const std::exception &) {
        return; // screen start ends here: both loads run on, without live updates
    }
    if (!m_liveStream)
        logLine(QStringLiteral("Błąd: Brak dostępnego strumienia WebSocket."));
    // The list follows the feed for the screen's life: it hears every later
    // connection too, also when the screen started without one ("Połącz teraz").
    m_trades->follow(m_apiService->liveFeed());
    m_feed->follow(m_apiService->liveFeed());
    // Strategies shared or created while the link was down show up with it.
    connect(m_apiService->liveFeed(), &LiveFeed::reopened, this, [this] { rereadStrategiesTask(); });
}

int StreamScreenState::selectedIndex() const
{
    if (m_allStrategies)
        return m_strategies->count() > 0 && m_followAll ? StrategyListModel::allStrategiesRow : -1;
    if (!m_selectedStrategy)
        return -1;
    const StrategyList &list = strategies();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == *m_selectedStrategy || records::sameId(list[i], *m_selectedStrategy))
            return m_strategies->rowOf(int(i));
    }
    return -1;
}

QString StreamScreenState::selectedLabel() const
{
    if (m_allStrategies)
        return StrategyListModel::allStrategiesLabel;
    const StrategyRecord *selected = selectedAsListed();
    return selected ? m_strategies->label(*selected) : QString();
}

bool StreamScreenState::selectedIsOwn() const
{
    const StrategyRecord *selected = selectedAsListed();
    return selected && m_strategies->isOwn(*selected);
}

bool StreamScreenState::selectedMuted() const
{
    const StrategyRecord *selected = selectedAsListed();
    return selected && m_strategies->isMuted(*selected);
}

const StrategyRecord *StreamScreenState::selectedAsListed() const
{
    if (!m_selectedStrategy)
        return nullptr;
    if (records::integerId(*m_selectedStrategy)) {
        if (const StrategyRecord *listed = m_strategies->find(records::id(*m_selectedStrategy)))
            return listed;
    }
    return &*m_selectedStrategy;
}

void StreamScreenState::setSelectedStrategy(std::optional<StrategyRecord> strategy)
{
    // Always announced: the same record may sit at another index after a reload.
    m_allStrategies = false;
    m_selectedStrategy = std::move(strategy);
    m_trades->setStrategy(m_selectedStrategy);
    m_feed->setOpen(m_selectedStrategy ? records::id(*m_selectedStrategy) : Json());
    emit selectionChanged();
    emit selectedMutedChanged();
}

void StreamScreenState::setAllStrategiesSelected()
{
    m_allStrategies = true;
    m_selectedStrategy.reset();
    m_trades->setAllStrategies();
    m_feed->setAllOpen();
    emit selectionChanged();
    emit selectedMutedChanged();
}

void StreamScreenState::setStrategyMuted(int index, bool muted)
{
    const std::optional<StrategyRecord> strategy = strategyAt(index);
    if (!strategy)
        return;
    if (const std::optional<qint64> id = records::integerId(*strategy))
        m_strategies->setMuted(*id, muted);
}

void StreamScreenState::setUsername(std::optional<QString> username)
{
    if (username == m_username)
        return;
    m_username = std::move(username);
    emit usernameChanged();
}

std::optional<StrategyRecord> StreamScreenState::strategyAt(int index) const
{
    if (index == -1) {
        // None while every strategy is selected.
        const StrategyRecord *selected = selectedAsListed();
        return selected ? std::optional(*selected) : std::nullopt;
    }
    if (index < 0 || index >= m_strategies->count())
        return std::nullopt;
    return strategies()[size_t(index)];
}

QCoro::Task<> StreamScreenState::loadUsernameTask()
{
    QPointer self(this);
    try {
        auto username = co_await m_credentialStore.read(CredentialStore::savedUsername);
        if (!self)
            co_return;
        setUsername(std::move(username));
    } catch (const std::exception &) {
        // The header keeps its spinner; nothing else depends on the name.
    }
}

QCoro::Task<> StreamScreenState::loadLastSelectedStrategyTask()
{
    QPointer self(this);
    std::optional<qint64> lastSelected;
    bool allSelected = false;
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (!self)
            co_return;
        lastSelected = preferences->getInt(PreferencesStore::lastSelectedStrategyId);
        // Known before the strategies are listed, so their entries come as the user left them.
        if (!m_followAllChosen)
            applyFollowAllStrategies(storedFollowAllStrategies(preferences));
        allSelected = m_followAll && preferences->getInt(PreferencesStore::allStrategiesSelected).value_or(0) == 1;
    } catch (const std::exception &) {
        co_return; // the strategies stay unloaded and the selector keeps its spinner
    }

    co_await fetchStrategiesTask();
    if (!self)
        co_return;

    std::optional<StrategyRecord> selected;
    const StrategyList &list = strategies();
    if (!list.empty()) {
        selected = list.front();
        if (lastSelected) {
            for (const StrategyRecord &strategy : list) {
                if (records::integerId(strategy) == lastSelected) {
                    selected = strategy;
                    break;
                }
            }
        }
    }
    if (allSelected && selected)
        setAllStrategiesSelected();
    else
        setSelectedStrategy(std::move(selected));
    m_trades->fetchTrades();
    // What the backend holds now is where news starts.
    m_feed->start();
}

QCoro::Task<> StreamScreenState::fetchStrategiesTask()
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    logLine(QStringLiteral("Pobieranie strategii..."));
    try {
        if (!api)
            throw varn::Failure(QStringLiteral("no backend client"));
        StrategyList strategies = co_await api->fetchStrategies();
        if (!self)
            co_return;
        m_strategies->replace(std::move(strategies));
        m_strategies->setLoading(false);
        // The selection keeps its record, but its place in the list may have moved.
        emit selectionChanged();
        m_feed->strategiesSettled(true);
    } catch (const varn::Failure &failure) {
        if (!self)
            co_return;
        logLine(QStringLiteral("Błąd podczas pobierania strategii: ") + failure.text());
        m_strategies->setLoading(false);
        m_feed->strategiesSettled(false);
    }
}

QCoro::Task<> StreamScreenState::rereadStrategiesTask()
{
    QPointer self(this);
    // Not before the first reading: it is the one that picks the selection.
    if (m_strategies->isLoading())
        co_return;
    if (m_rereading) {
        m_rereadWanted = true;
        co_return;
    }
    m_rereading = true;
    do {
        m_rereadWanted = false;
        co_await fetchStrategiesTask();
        if (!self)
            co_return;
    } while (m_rereadWanted);
    m_rereading = false;
}

void StreamScreenState::refresh()
{
    rereadStrategiesTask();
    m_feed->reload();
    m_trades->fetchTrades();
}

void StreamScreenState::selectEntry(int row)
{
    if (m_strategies->isCombinedRow(row))
        selectAllStrategies();
    else
        selectStrategy(m_strategies->strategyIndexOf(row));
}

QCoro::Task<> StreamScreenState::selectAllStrategiesTask()
{
    QPointer self(this);
    if (m_strategies->count() == 0 || !m_followAll)
        co_return;
    setAllStrategiesSelected();
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (!self)
            co_return;
        co_await preferences->setInt(PreferencesStore::allStrategiesSelected, 1);
        if (!self)
            co_return;
    } catch (const std::exception &) {
        co_return; // the choice stays on screen, but is neither stored nor loaded
    }
    m_trades->fetchTrades();
}

QCoro::Task<> StreamScreenState::storeSelectionTask(std::optional<qint64> strategyId)
{
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (strategyId)
            co_await preferences->setInt(PreferencesStore::lastSelectedStrategyId, *strategyId);
        co_await preferences->setInt(PreferencesStore::allStrategiesSelected, strategyId ? 0 : 1);
    } catch (const std::exception &) {
        // The list shows the choice for this run; the next start opens the one stored before.
    }
}

void StreamScreenState::openTrade(const Json &strategyId, const TradeRecord &trade)
{
    const StrategyRecord *strategy = strategyId.is_null() ? nullptr : m_strategies->find(strategyId);
    if (strategy) {
        setSelectedStrategy(*strategy);
        storeSelectionTask(records::integerId(*strategy));
    } else if (m_strategies->count() > 0 && m_followAll) {
        setAllStrategiesSelected();
        storeSelectionTask(std::nullopt);
    } else {
        return;
    }
    // The first page is asked for at once, so the card is looked for in it.
    m_trades->fetchTrades();
    m_trades->showTrade(trade);
}

void StreamScreenState::selectStrategy(int index)
{
    if (auto strategy = strategyAt(index); strategy && index >= 0)
        selectStrategyTask(std::move(*strategy));
}

QCoro::Task<> StreamScreenState::selectStrategyTask(StrategyRecord strategy)
{
    QPointer self(this);
    setSelectedStrategy(strategy);
    try {
        PreferencesStore *preferences = co_await PreferencesStore::obtain();
        if (!self)
            co_return;
        const std::optional<qint64> id = records::checkedId(strategy);
        if (!id)
            throw varn::Failure(QStringLiteral("the strategy has no id"));
        co_await preferences->setInt(PreferencesStore::lastSelectedStrategyId, *id);
        if (!self)
            co_return;
        co_await preferences->setInt(PreferencesStore::allStrategiesSelected, 0);
        if (!self)
            co_return;
    } catch (const std::exception &) {
        co_return; // the choice stays on screen, but is neither stored nor loaded
    }
    m_trades->fetchTrades();
}

QCoro::Task<> StreamScreenState::logoutTask()
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    if (!api)
        co_return;
    // From here the list follows nothing: an announcement during logout
    // would start a reload of a session that is going away.
    api->liveFeed()->disconnect(m_trades);
    try {
        co_await api->logout();
    } catch (const std::exception &) {
        co_return; // the user stays on this screen
    }
    // Whoever logs in next on this computer must not find this user's screenshots.
    ImageCacheFactory::clearDiskCaches();
    if (!self)
        co_return;
    emit loggedOut();
}

void StreamScreenState::openShareDialog(int index)
{
    auto strategy = strategyAt(index);
    if (!strategy)
        return;
    auto *dialog = new StrategyDialogState(StrategyDialogState::Kind::Share, std::move(*strategy), this);
    connect(dialog, &StrategyDialogState::shareRequested, this, &StreamScreenState::shareOrPublish);
    emit dialogRequested(dialog);
}

void StreamScreenState::openDeleteDialog(int index)
{
    auto strategy = strategyAt(index);
    if (!strategy)
        return;
    const QString name = records::name(*strategy);
    auto *dialog = new StrategyDialogState(StrategyDialogState::Kind::Delete, std::move(*strategy), this);
    connect(dialog, &StrategyDialogState::deleteRequested, this,
            [this, name](qint64 strategyId) { deleteStrategyTask(strategyId, name); });
    emit dialogRequested(dialog);
}

QCoro::Task<> StreamScreenState::deleteStrategyTask(qint64 strategyId, QString name)
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    if (!api)
        co_return;
    if (name.isNull()) {
        if (const StrategyRecord *strategy = m_strategies->find(Json(strategyId)))
            name = records::name(*strategy);
    }
    try {
        co_await api->deleteStrategy(strategyId);
        if (!self)
            co_return;
        // Compared against the selection as it was before the reload, which leaves it alone.
        co_await fetchStrategiesTask();
        if (!self)
            co_return;
        if (m_selectedStrategy) {
            if (records::hasNumericId(*m_selectedStrategy, strategyId)) {
                setSelectedStrategy(std::nullopt);
                m_trades->clear();
                PreferencesStore *preferences = co_await PreferencesStore::obtain();
                if (!self)
                    co_return;
                co_await preferences->remove(PreferencesStore::lastSelectedStrategyId);
                if (!self)
                    co_return;
            }
        }
        // The entry simply going from the list could pass unseen.
        emit actionSucceeded(QStringLiteral("Usunięto strategię „") + name + QStringLiteral("”."));
    } catch (const varn::Failure &failure) {
        if (!self)
            co_return;
        logLine(QStringLiteral("Błąd podczas usuwania strategii: ") + failure.text());
        emit actionFailed(QStringLiteral("Błąd podczas usuwania strategii."));
    }
}

QCoro::Task<> StreamScreenState::shareOrPublishTask(StrategyRecord strategy, bool isPublic, QString shareUsername)
{
    QPointer self(this);
    QPointer<ApiService> api = m_apiService;
    if (!api)
        co_return;
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> description;
    try {
        id = records::checkedId(strategy);
        if (isPublic) {
            name = records::checkedName(strategy);
            description = records::checkedDescription(strategy);
        }
    } catch (const varn::Failure &) {
        co_return; // a record the backend would not take: nothing was sent, nothing to tell
    }
    if (!id || (isPublic && !name))
        co_return;
    if (!isPublic && shareUsername.isEmpty()) {
        // Nothing is sent without a name; the dialog has closed, so the bar says why.
        emit actionFailed(QStringLiteral("Nie udostępniono strategii: nie podano nazwy użytkownika."));
        co_return;
    }
    // The dialog closed as quietly for a failure as for a success: the bar tells them apart.
    try {
        if (isPublic) {
            co_await api->updateStrategy(*id, description, *name);
            if (!self)
                co_return;
            emit actionSucceeded(QStringLiteral("Strategia jest publiczna"));
            co_await fetchStrategiesTask();
        } else {
            co_await api->shareStrategy(*id, shareUsername);
            if (!self)
                co_return;
            emit actionSucceeded(QStringLiteral("Udostępniono strategię użytkownikowi ") + shareUsername);
        }
    } catch (const RefusedRequest &refused) {
        if (!self)
            co_return;
        emit actionFailed(shareFailureText(isPublic, shareUsername, refused.status()));
    } catch (const varn::Failure &) {
        if (!self)
            co_return;
        emit actionFailed(shareFailureText(isPublic, shareUsername, 0));
    }
}

QString StreamScreenState::shareFailureText(bool isPublic, const QString &shareUsername, int status)
{
    const QString action = isPublic ? QStringLiteral("Nie udało się upublicznić strategii: ")
                                    : QStringLiteral("Nie udało się udostępnić strategii: ");
    if (status == 0 || backend::meansUnavailable(status))
        return action + QStringLiteral("serwer jest nieosiągalny lub zajęty. Spróbuj ponownie później.");
    if (status == 404) {
        return isPublic ? action + QStringLiteral("ta strategia już nie istnieje.")
                        : action + QStringLiteral("nie ma użytkownika „") + shareUsername + QStringLiteral("”.");
    }
    if (status == 403 || status == 401)
        return action + QStringLiteral("nie masz do tego uprawnień.");
    return action + QStringLiteral("serwer odpowiedział kodem %1.").arg(status);
}
