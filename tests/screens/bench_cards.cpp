// How long one trade card takes from its record to a laid-out item, for
// ordinary fields and for fields of millions of characters. The aim for the
// huge ones is under 100 ms; the check below is kept generous, so a busy
// machine does not fail it, while a card that lays out its whole text (tens
// of seconds) still does.

#include "app_engine.h"
#include "trades/trade_list_model.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

class CardBenchmark : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layOutCard_data();
    void layOutCard();

private:
    // Builds the card of the model's first row, as the list does, and lays it out.
    qint64 layOutOnce(const TradeListModel &model);

    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQmlComponent> m_component;
};

void CardBenchmark::initTestCase()
{
    // Named the way a screen of the module names it, from beside the module's files.
    m_component = std::make_unique<QQmlComponent>(&m_engine);
    m_component->setData("import Varn\nTradeCard {}\n", QUrl(QStringLiteral("qrc:/Varn/CardBench.qml")));
    QVERIFY2(m_component->isReady(), qPrintable(m_component->errorString()));
    m_window.resize(600, 800);
}

void CardBenchmark::layOutCard_data()
{
    QTest::addColumn<int>("positionLength");
    QTest::addColumn<int>("timestampLength");
    QTest::newRow("ordinary") << 80 << 19;
    QTest::newRow("5 M position") << 5'000'000 << 19;
    QTest::newRow("1 M timestamp") << 80 << 1'000'000;
}

qint64 CardBenchmark::layOutOnce(const TradeListModel &model)
{
    QElapsedTimer timer;
    timer.start();
    const QModelIndex row = model.index(0);
    const QVariantMap properties{
        {QStringLiteral("index"), 0},
        {QStringLiteral("hasScreenshot"), false},
        {QStringLiteral("screenshotUrl"), QString()},
        {QStringLiteral("positionText"), model.data(row, TradeListModel::PositionTextRole)},
        {QStringLiteral("timestampText"), model.data(row, TradeListModel::TimestampTextRole)},
        {QStringLiteral("arrivedAt"), model.data(row, TradeListModel::ArrivedAtRole)},
        {QStringLiteral("strategyLabel"), model.data(row, TradeListModel::StrategyLabelRole)},
        {QStringLiteral("edited"), model.data(row, TradeListModel::EditedRole)},
        {QStringLiteral("dayHeader"), model.data(row, TradeListModel::DayHeaderRole)},
        {QStringLiteral("gapAbove"), model.data(row, TradeListModel::GapAboveRole)},
    };
    std::unique_ptr<QObject> object(m_component->createWithInitialProperties(properties));
    auto *card = qobject_cast<QQuickItem *>(object.get());
    if (!card)
        return -1;
    card->setParentItem(m_window.contentItem());
    card->setWidth(m_window.width());
    card->ensurePolished();
    if (card->implicitHeight() <= 0)
        return -1;
    return timer.elapsed();
}

void CardBenchmark::layOutCard()
{
    QFETCH(int, positionLength);
    QFETCH(int, timestampLength);
    TradeListModel model;
    TradeRecord trade;
    trade["id"] = 1;
    trade["screenshot"] = nullptr;
    trade["position_info"] = std::string(size_t(positionLength), 'p');
    trade["timestamp"] = std::string(size_t(timestampLength), '1');
    model.replace({trade});

    qint64 slowest = 0;
    QBENCHMARK
    {
        const qint64 elapsed = layOutOnce(model);
        QVERIFY(elapsed >= 0);
        slowest = std::max(slowest, elapsed);
    }
    QVERIFY2(slowest < 2000, qPrintable(QStringLiteral("%1 ms").arg(slowest)));
}

QTEST_MAIN(CardBenchmark)
#include "bench_cards.moc"
