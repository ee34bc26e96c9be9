/*
 * Checks the scaling, panning and edge behaviour of ImageViewport with plain numbers, without a
 * window. Tests build a viewport, give it a view size and an image size, drive it with
 * double-clicks, zooms and pans, then compare scale, fit and offsets with values worked out by
 * hand. The helpers at the top hold the shared rules: a float comparison, a view-to-image mapping
 * and a check of the image's position against the view's edges. Most expectations come from one
 * pairing, a 3000x500 image in an 800x600 view, which gives scales of 800/3000 contained, 1.2
 * covered and 1 natural.
 */
#include "screenshots/image_viewport.h"

#include <QTest>

#include <cmath>

using Fit = ImageViewport::Fit;

namespace {

// The expected numbers in the data tables are worked out from this size, so changing it means
// recalculating them.
const QSizeF view(800, 600);
// Double-clicking here keeps the image centred, which gives the pan tables a known starting
// offset.
const QPointF viewCentre(400, 300);

bool near(qreal a, qreal b)
{
    // The tolerance is relative for large values, but never drops below 1e-9. Two scales that are
    // both far smaller than that therefore compare as equal, and NaN compares as unequal to
    // everything.
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

// The image point that lies under a point of the view.
QPointF imagePointAt(const ImageViewport &vp, QPointF at)
{
    // Inverts view = content offset + image * scale, so the scale must not be zero. For example,
    // with offset -1400 and scale 1.2, view x 400 gives 1800 / 1.2 = 1500, the middle of a 3000
    // wide image.
    return {(at.x() - vp.contentX()) / vp.scale(), (at.y() - vp.contentY()) / vp.scale()};
}

// Centred along an axis that fits, otherwise no gap between an image edge and
// the view's edge. Returns an empty string when it holds.
QString edgeRulesBroken(const ImageViewport &vp)
{
    const auto axis = [](const char *name, qreal offset, qreal content, qreal viewLength) -> QString {
        // This has to come first: comparisons with NaN are false, so a NaN content length would
        // slip through the branches below and count as correct.
        if (!std::isfinite(offset) || !std::isfinite(content))
            return QStringLiteral("%1 not finite").arg(QLatin1String(name));
        // The slack lets a length that should equal the view's, such as 500 * 1.2 = 600, count as
        // fitting despite rounding. A 500 high image in a 600 high view must then sit at 50.
        if (content <= viewLength + 1e-6) {
            if (!near(offset, (viewLength - content) / 2))
                return QStringLiteral("%1 not centred: %2").arg(QLatin1String(name)).arg(offset);
        } else if (offset > 1e-6 || offset + content < viewLength - 1e-6) {
            return QStringLiteral("%1 leaves a gap: %2").arg(QLatin1String(name)).arg(offset);
        }
        return {};
    };
    const QString x = axis("x", vp.contentX(), vp.contentWidth(), vp.viewSize().width());
    // The y axis is examined only when x holds, so a failure message names one axis at a time.
    return x.isEmpty() ? axis("y", vp.contentY(), vp.contentHeight(), vp.viewSize().height()) : x;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every row builds its own viewport, so no state carries over between rows.
class ImageViewportTest : public QObject
{
    Q_OBJECT

private slots:
    void doubleClickCycle_data();
    void doubleClickCycle();
    void freeZoomDoubleClickReturnsToContained_data();
    void freeZoomDoubleClickReturnsToContained();
    void panStopsAtEdgesAndCentresWhatFits_data();
    void panStopsAtEdgesAndCentresWhatFits();
    void zoomKeepsThePointUnderTheCursor_data();
    void zoomKeepsThePointUnderTheCursor();
    void scaleStaysAboveZero_data();
    void scaleStaysAboveZero();
    void viewResize_data();
    void viewResize();
    void sizesArriveInAnyOrder();
};

void ImageViewportTest::doubleClickCycle_data()
{
    QTest::addColumn<QSizeF>("image");
    // The scale first shown, then after each double-click.
    QTest::addColumn<QList<qreal>>("scales");
    QTest::addColumn<QList<Fit>>("fits");

    // Contained is the smaller of the two ratios and covered the larger: 800 / 3000 = 0.267 and
    // 600 / 500 = 1.2.
    QTest::newRow("wide image: fitted width, filled height, natural, fitted")
        << QSizeF(3000, 500) << QList<qreal>{800.0 / 3000, 1.2, 1.0, 800.0 / 3000}
        << QList<Fit>{Fit::Contained, Fit::Covered, Fit::Natural, Fit::Contained};
    QTest::newRow("tall image") << QSizeF(400, 2000) << QList<qreal>{0.3, 2.0, 1.0, 0.3}
                                << QList<Fit>{Fit::Contained, Fit::Covered, Fit::Natural, Fit::Contained};
    QTest::newRow("exactly the view: nothing moves")
        << QSizeF(800, 600) << QList<qreal>{1, 1, 1} << QList<Fit>{Fit::Contained, Fit::Contained, Fit::Contained};
    QTest::newRow("tiny image: natural is smaller but still in turn")
        << QSizeF(16, 16) << QList<qreal>{37.5, 50, 1, 37.5}
        << QList<Fit>{Fit::Contained, Fit::Covered, Fit::Natural, Fit::Contained};
    // Contained and natural are both 1 here and covered is 600 / 100 = 6. After natural, going to
    // contained would change nothing visible, so the next double-click goes straight to covered.
    QTest::newRow("natural equals contained: that step is passed over")
        << QSizeF(800, 100) << QList<qreal>{1, 6, 1, 6}
        << QList<Fit>{Fit::Contained, Fit::Covered, Fit::Natural, Fit::Covered};
    // Covered is 800 / 800 = 1, the same as natural, so the cycle alternates between 0.5 and 1 and
    // never reports Natural.
    QTest::newRow("natural equals covered: that step is passed over")
        << QSizeF(800, 1200) << QList<qreal>{0.5, 1, 0.5, 1}
        << QList<Fit>{Fit::Contained, Fit::Covered, Fit::Contained, Fit::Covered};
}

void ImageViewportTest::doubleClickCycle()
{
    QFETCH(QSizeF, image);
    QFETCH(QList<qreal>, scales);
    QFETCH(QList<Fit>, fits);

    ImageViewport vp;
    vp.setViewSize(view);
    vp.setImageSize(image);
    // Step 0 checks the state right after the sizes are set, before any double-click. Both lists
    // need an entry for each step, since fits is indexed by the position in scales.
    for (qsizetype i = 0; i < scales.size(); ++i) {
        if (i > 0)
            vp.cycleScale(viewCentre);
        QVERIFY2(near(vp.scale(), scales[i]), qPrintable(QStringLiteral("step %1: scale %2").arg(i).arg(vp.scale())));
        QCOMPARE(vp.fit(), fits[i]);
        QCOMPARE(edgeRulesBroken(vp), QString());
    }
}

void ImageViewportTest::freeZoomDoubleClickReturnsToContained_data()
{
    QTest::addColumn<int>("doubleClicksFirst");
    QTest::addColumn<qreal>("factor");

    // The number of double-clicks picks the start: 0 is contained, 1 covered, 2 natural. No factor
    // lands on one of those three scales; 1.2 * 1.1 = 1.32, for instance.
    QTest::newRow("zoomed in from contained") << 0 << 1.5;
    QTest::newRow("zoomed out from contained") << 0 << 0.5;
    QTest::newRow("zoomed in from covered") << 1 << 1.1;
    QTest::newRow("zoomed out from natural") << 2 << 0.9;
}

void ImageViewportTest::freeZoomDoubleClickReturnsToContained()
{
    QFETCH(int, doubleClicksFirst);
    QFETCH(qreal, factor);

    ImageViewport vp;
    vp.setViewSize(view);
    vp.setImageSize({3000, 500});
    for (int i = 0; i < doubleClicksFirst; ++i)
        vp.cycleScale(viewCentre);
    const qreal before = vp.scale();
    vp.zoomBy(factor, {123, 456});
    QCOMPARE(vp.fit(), Fit::Free);
    QVERIFY(near(vp.scale(), before * factor));

    // The click is far from the zoom point on purpose: contained must come back centred wherever
    // the click lands.
    vp.cycleScale({700, 20});
    QCOMPARE(vp.fit(), Fit::Contained);
    QVERIFY(near(vp.scale(), 800.0 / 3000));
    QCOMPARE(edgeRulesBroken(vp), QString());
}

void ImageViewportTest::panStopsAtEdgesAndCentresWhatFits_data()
{
    QTest::addColumn<int>("doubleClicks");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<QPointF>("expected");

    // 3000x500 in 800x600. Covered: 3600x600, only the width can move, within
    // [800 - 3600, 0]; the height fits exactly. Natural: 3000x500, the height fits.
    QTest::newRow("covered: starts centred") << 1 << QPointF(0, 0) << QPointF(-1400, 0);
    // -1400 + 500 = -900 lies within the range and is kept, while the 40 down is dropped because
    // the height has no room to move.
    QTest::newRow("covered: free drag") << 1 << QPointF(500, 40) << QPointF(-900, 0);
    QTest::newRow("covered: left edge stops at the view's") << 1 << QPointF(2000, 0) << QPointF(0, 0);
    // -1400 - 2000 = -3400 is past the limit, so the offset stops at 800 - 3600 = -2800.
    QTest::newRow("covered: right edge stops at the view's") << 1 << QPointF(-2000, -300) << QPointF(-2800, 0);
    // Natural starts at (800 - 3000) / 2 = -1100, so the drag gives -1200; y stays at (600 - 500)
    // / 2 = 50.
    QTest::newRow("natural: height stays centred") << 2 << QPointF(-100, 100) << QPointF(-1200, 50);
    QTest::newRow("contained: nothing moves") << 0 << QPointF(300, -300) << QPointF(0, (600 - 500 * 800.0 / 3000) / 2);
}

void ImageViewportTest::panStopsAtEdgesAndCentresWhatFits()
{
    QFETCH(int, doubleClicks);
    QFETCH(QPointF, delta);
    QFETCH(QPointF, expected);

    ImageViewport vp;
    vp.setViewSize(view);
    vp.setImageSize({3000, 500});
    for (int i = 0; i < doubleClicks; ++i)
        vp.cycleScale(viewCentre);
    const qreal scale = vp.scale();
    const Fit fit = vp.fit();
    vp.panBy(delta.x(), delta.y());
    QVERIFY2(near(vp.contentX(), expected.x()), qPrintable(QString::number(vp.contentX())));
    QVERIFY2(near(vp.contentY(), expected.y()), qPrintable(QString::number(vp.contentY())));
    // Panning is not zooming.
    QCOMPARE(vp.scale(), scale);
    QCOMPARE(vp.fit(), fit);
}

void ImageViewportTest::zoomKeepsThePointUnderTheCursor_data()
{
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<qreal>("factor");

    // From a state where the image overflows the view on both axes, so that
    // no edge rule moves the image after the zoom.
    QTest::newRow("in, left of centre") << QPointF(200, 300) << 3.0;
    QTest::newRow("in, near a corner") << QPointF(20, 580) << 1.19;
    QTest::newRow("out a little") << QPointF(500, 250) << 0.8;
}

void ImageViewportTest::zoomKeepsThePointUnderTheCursor()
{
    QFETCH(QPointF, at);
    QFETCH(qreal, factor);

    ImageViewport vp;
    vp.setViewSize(view);
    vp.setImageSize({3000, 500});
    vp.zoomBy(8, viewCentre);
    // Guards the premise of the table. The smallest factor is 0.8, so the content must exceed
    // 1000x750 to still overflow afterwards; here it is 6400 by about 1067.
    QVERIFY(vp.contentWidth() > 800 / 0.8 && vp.contentHeight() > 600 / 0.8);
    const QPointF before = imagePointAt(vp, at);
    vp.zoomBy(factor, at);
    const QPointF after = imagePointAt(vp, at);
    QVERIFY2(
        near(before.x(), after.x()) && near(before.y(), after.y()),
        qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    QCOMPARE(edgeRulesBroken(vp), QString());

    // A double-click on a point keeps that point too, where the edges allow.
    vp.resetToContained();
    // The middle is x 1500: 400 / (800 / 3000) when contained, and (400 + 1400) / 1.2 once
    // covered.
    const QPointF middle = imagePointAt(vp, viewCentre);
    vp.cycleScale(viewCentre);
    QVERIFY(near(imagePointAt(vp, viewCentre).x(), middle.x()));
}

void ImageViewportTest::scaleStaysAboveZero_data()
{
    QTest::addColumn<qreal>("factor");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("ignored");

    // Unchecked, 5000 halvings would underflow a double to zero and 5000 doublings would overflow
    // to infinity.
    QTest::newRow("zoom out for ever") << 0.5 << 5000 << false;
    QTest::newRow("zoom in for ever") << 2.0 << 5000 << false;
    QTest::newRow("zero") << 0.0 << 1 << true;
    QTest::newRow("negative") << -2.0 << 1 << true;
    QTest::newRow("NaN") << qreal(std::nan("")) << 1 << true;
    QTest::newRow("infinite") << qreal(INFINITY) << 1 << true;
}

void ImageViewportTest::scaleStaysAboveZero()
{
    QFETCH(qreal, factor);
    QFETCH(int, times);
    QFETCH(bool, ignored);

    ImageViewport vp;
    vp.setViewSize(view);
    vp.setImageSize({3000, 500});
    for (int i = 0; i < times; ++i)
        vp.zoomBy(factor, {100, 100});
    QVERIFY2(std::isfinite(vp.scale()) && vp.scale() > 0, qPrintable(QString::number(vp.scale())));
    // Also requires a finite content size, so the scale must stay low enough that 3000 times it
    // does not overflow.
    QCOMPARE(edgeRulesBroken(vp), QString());
    // A rejected factor must leave the viewport untouched, including its fit, rather than switch
    // it to Free.
    if (ignored) {
        QCOMPARE(vp.fit(), Fit::Contained);
        QVERIFY(near(vp.scale(), 800.0 / 3000));
        return;
    }
    QCOMPARE(vp.fit(), Fit::Free);
    // Zooming out must not stop early at some moderate minimum. near() could not check this, as
    // its tolerance is far coarser than 1e-300.
    if (factor < 1)
        QVERIFY(vp.scale() < 1e-300);

    // However far it went, a double-click brings the whole image back.
    vp.cycleScale(viewCentre);
    QCOMPARE(vp.fit(), Fit::Contained);
    QVERIFY(near(vp.scale(), 800.0 / 3000));
    QCOMPARE(edgeRulesBroken(vp), QString());
}

void ImageViewportTest::viewResize_data()
{
    QTest::addColumn<int>("doubleClicks");
    QTest::addColumn<qreal>("zoom");
    QTest::addColumn<QSizeF>("newView");
    QTest::addColumn<qreal>("expectedScale");
    QTest::addColumn<Fit>("expectedFit");

    // 3000x500 again.
    QTest::newRow("contained fits again") << 0 << 1.0 << QSizeF(1500, 300) << 0.5 << Fit::Contained;
    // The new ratios are 1500 / 3000 = 0.5 and 300 / 500 = 0.6; contained takes the smaller and
    // covered the larger.
    QTest::newRow("covered covers again") << 1 << 1.0 << QSizeF(1500, 300) << 0.6 << Fit::Covered;
    QTest::newRow("natural stays natural") << 2 << 1.0 << QSizeF(1500, 300) << 1.0 << Fit::Natural;
    // 800 / 3000 * 3 = 0.8, and the resize must not touch it.
    QTest::newRow("a free zoom keeps its scale") << 0 << 3.0 << QSizeF(1500, 300) << 0.8 << Fit::Free;
}

void ImageViewportTest::viewResize()
{
    QFETCH(int, doubleClicks);
    QFETCH(qreal, zoom);
    QFETCH(QSizeF, newView);
    QFETCH(qreal, expectedScale);
    QFETCH(Fit, expectedFit);

    ImageViewport vp;
    vp.setViewSize(view);
    vp.setImageSize({3000, 500});
    for (int i = 0; i < doubleClicks; ++i)
        vp.cycleScale(viewCentre);
    // Most rows pass 1.0 here and still expect their named fit, so a factor of 1 must not turn the
    // fit into Free.
    vp.zoomBy(zoom, viewCentre);
    vp.setViewSize(newView);
    QVERIFY2(near(vp.scale(), expectedScale), qPrintable(QString::number(vp.scale())));
    QCOMPARE(vp.fit(), expectedFit);
    QCOMPARE(edgeRulesBroken(vp), QString());
}

void ImageViewportTest::sizesArriveInAnyOrder()
{
    // The image may be decoded before the page has its size, and the view
    // may pass through an empty size; neither may leave a broken geometry.
    ImageViewport vp;
    vp.setImageSize({3000, 500});
    vp.cycleScale(viewCentre);
    vp.zoomBy(2, viewCentre);
    vp.panBy(10, 10);
    QVERIFY(std::isfinite(vp.scale()) && vp.scale() > 0);
    // The double-click, zoom and pan made without a view size must leave no trace: the first real
    // size shows the image contained, not Free.
    vp.setViewSize(view);
    QCOMPARE(vp.fit(), Fit::Contained);
    QVERIFY(near(vp.scale(), 800.0 / 3000));
    QCOMPARE(edgeRulesBroken(vp), QString());

    // An empty view would give a contained scale of 0, and the viewport has to recover from it
    // when the real size returns.
    vp.setViewSize({0, 0});
    vp.setViewSize(view);
    QVERIFY(near(vp.scale(), 800.0 / 3000));
    QCOMPARE(edgeRulesBroken(vp), QString());

    // A failed or missing image leaves the view empty and the numbers finite.
    vp.setImageSize({0, 0});
    vp.cycleScale(viewCentre);
    vp.zoomBy(2, viewCentre);
    QVERIFY(std::isfinite(vp.scale()) && std::isfinite(vp.contentX()) && std::isfinite(vp.contentY()));
}

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(ImageViewportTest)
#include "tst_image_viewport.moc"
