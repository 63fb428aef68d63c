#include "ui/PeakMeter.h"

#include "tests/ui/PaintCounter.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

using UI::PeakLevels;
using UI::PeakMeter;

constexpr int kW = PeakMeter::kWidth;
constexpr int kH = PeakMeter::kHeight;
constexpr int kFull = 32768;

int packed(int left, int right) {
    return left | (right << 16);
}

// --- levels ----------------------------------------------------------------

struct LevelCase {
    const char* name;
    std::vector<int> levels; // packed levels fed one per tick
    double gain;
    double left;
    double right;
};

void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << c.name;
}

class PeakLevelsTest : public testing::TestWithParam<LevelCase> {};

TEST_P(PeakLevelsTest, FollowsTheLevels) {
    const LevelCase& c = GetParam();
    PeakLevels levels;
    for (const int level : c.levels) {
        levels.take(level, c.gain);
    }
    EXPECT_DOUBLE_EQ(levels.left, c.left);
    EXPECT_DOUBLE_EQ(levels.right, c.right);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeakLevelsTest,
    testing::Values(
        LevelCase{"RiseIsInstant", {packed(0, 0), packed(16384, 8192)}, 1.0, 0.5, 0.25},
        LevelCase{"FallIsAFifthOfTheGap", {packed(kFull, kFull), 0}, 1.0, 0.8, 0.8},
        LevelCase{"FallTowardsAQuieterLevel",
                  {packed(kFull, kFull), packed(16384, 16384)},
                  1.0,
                  0.8 + 0.2 * 0.5,
                  0.8 + 0.2 * 0.5},
        LevelCase{"SecondTickOfSilence", {packed(kFull, kFull), 0, 0}, 1.0, 0.64, 0.64},
        LevelCase{"FullScaleIsOne", {packed(kFull, kFull)}, 1.0, 1.0, 1.0},
        LevelCase{"AboveFullScaleIsClamped", {packed(0xFFFF, 0xFFFF)}, 1.0, 1.0, 1.0},
        LevelCase{"GainClampsToOne", {packed(kFull, 16384)}, 3.0, 1.0, 1.0},
        LevelCase{
            "VolumeZeroKeepsBothEmpty", {packed(kFull, kFull), packed(20000, 9000)}, 0.0, 0.0, 0.0},
        LevelCase{"VolumeScales", {packed(16384, kFull)}, 0.5, 0.25, 0.5},
        LevelCase{"LowBitsAreLeft", {packed(kFull, 0)}, 1.0, 1.0, 0.0},
        LevelCase{"HighBitsAreRight", {packed(0, kFull)}, 1.0, 0.0, 1.0}),
    [](const testing::TestParamInfo<LevelCase>& param) { return std::string(param.param.name); });

TEST(PeakLevels, SilenceAfterALoudPassageFallsGraduallyToNothing) {
    PeakLevels levels;
    levels.take(packed(kFull, kFull), 1.0);
    double previous = levels.left;
    for (int tick = 0; tick < 10; ++tick) {
        levels.take(0, 1.0);
        EXPECT_GT(levels.left, 0.0);
        EXPECT_NEAR(levels.left, 0.8 * previous, 1e-12);
        previous = levels.left;
    }
    for (int tick = 0; tick < 400; ++tick) {
        levels.take(0, 1.0);
    }
    EXPECT_EQ(static_cast<int>(levels.left * kH), 0);
    EXPECT_EQ(static_cast<int>(levels.right * kH), 0);
}

// --- drawing ---------------------------------------------------------------

const QColor kTop(250, 20, 0);
const QColor kBottom(10, 200, 90);
const QColor kBackground(30, 40, 50);

QRgb expectedRow(int y) {
    const double t = static_cast<double>(kH - y) / kH;
    auto channel = [t](int top, int bottom) {
        return static_cast<int>(top * t + bottom * (1 - t));
    };
    return qRgb(channel(kTop.red(), kBottom.red()), channel(kTop.green(), kBottom.green()),
                channel(kTop.blue(), kBottom.blue()));
}

// Rows, counted from the bottom, whose pixel at logical column x is not the
// background.
int barHeight(const QImage& image, int x, int ratio = 1) {
    int rows = 0;
    for (int y = image.height() - 1; y >= 0; --y) {
        if (image.pixel(x * ratio, y) == kBackground.rgb()) {
            break;
        }
        ++rows;
    }
    return rows / ratio;
}

class PeakMeterDrawing : public testing::Test {
protected:
    PeakMeterDrawing() {
        meter.setColours(kTop, kBottom, kBackground);
        meter.setOn(true);
    }
    PeakMeter meter;
};

TEST_F(PeakMeterDrawing, FullScaleFillsEveryRowWithTheGradientOfTheArea) {
    meter.tick(packed(kFull, kFull), 1.0);
    const QImage image = meter.render(1.0);
    ASSERT_EQ(image.size(), QSize(kW, kH));

    EXPECT_EQ(barHeight(image, 0), kH);
    EXPECT_EQ(barHeight(image, kW - 1), kH);
    for (int y = 0; y < kH; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(image.pixel(0, y), expectedRow(y));
        EXPECT_EQ(image.pixel(kW / 2 - 1, y), expectedRow(y));
        EXPECT_EQ(image.pixel(kW / 2, y), kBackground.rgb()) << "the middle column";
        EXPECT_EQ(image.pixel(kW / 2 + 1, y), expectedRow(y));
        EXPECT_EQ(image.pixel(kW - 1, y), expectedRow(y));
    }
    EXPECT_EQ(image.pixel(0, 0), kTop.rgb());
    const QColor bottomRow = QColor::fromRgb(image.pixel(0, kH - 1));
    EXPECT_NEAR(bottomRow.red(), kBottom.red(), 2);
    EXPECT_NEAR(bottomRow.green(), kBottom.green(), 2);
    EXPECT_NEAR(bottomRow.blue(), kBottom.blue(), 2);
}

TEST_F(PeakMeterDrawing, BarsHaveTheTruncatedHeightOfTheirLevelAndKeepTheAreaColours) {
    meter.tick(packed(16384, 8192), 1.0);
    const QImage image = meter.render(1.0);
    EXPECT_EQ(barHeight(image, 0), kH / 2); // trunc(0.5 * 138)
    EXPECT_EQ(barHeight(image, kW / 2 - 1), kH / 2);
    EXPECT_EQ(barHeight(image, kW / 2 + 1), static_cast<int>(0.25 * kH));
    EXPECT_EQ(barHeight(image, kW - 1), static_cast<int>(0.25 * kH));
    // The gradient belongs to the area: a half bar starts at the middle colour.
    EXPECT_EQ(image.pixel(0, kH - kH / 2), expectedRow(kH - kH / 2));
    EXPECT_EQ(image.pixel(0, kH - kH / 2 - 1), kBackground.rgb());
}

TEST_F(PeakMeterDrawing, AtDoubleResolutionEachRowIsTwoEqualDeviceRows) {
    meter.tick(packed(kFull, 16384), 1.0);
    const QImage image = meter.render(2.0);
    ASSERT_EQ(image.size(), QSize(2 * kW, 2 * kH));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    for (int y = 0; y < 2 * kH; y += 2) {
        for (int x = 0; x < 2 * kW; ++x) {
            ASSERT_EQ(image.pixel(x, y), image.pixel(x, y + 1)) << x << "," << y;
        }
        EXPECT_EQ(image.pixel(0, y), expectedRow(y / 2));
    }
    // The middle column is two device columns wide.
    EXPECT_EQ(image.pixel(2 * (kW / 2), 2 * kH - 1), kBackground.rgb());
    EXPECT_EQ(image.pixel(2 * (kW / 2) + 1, 2 * kH - 1), kBackground.rgb());
    EXPECT_EQ(image.pixel(2 * (kW / 2) - 1, 2 * kH - 1), expectedRow(kH - 1));
    EXPECT_EQ(image.pixel(2 * (kW / 2) + 2, 2 * kH - 1), expectedRow(kH - 1));
    EXPECT_EQ(barHeight(image, 0, 2), kH);
    EXPECT_EQ(barHeight(image, kW - 1, 2), kH / 2);
    // Back at ratio 1 the cached gradient is made again.
    EXPECT_EQ(meter.render(1.0).size(), QSize(kW, kH));
    EXPECT_EQ(meter.render(1.0).pixel(0, 0), kTop.rgb());
}

TEST_F(PeakMeterDrawing, NewColoursReplaceTheCachedGradient) {
    meter.tick(packed(kFull, kFull), 1.0);
    ASSERT_EQ(meter.render(1.0).pixel(0, 0), kTop.rgb());
    const QColor top(1, 2, 3);
    meter.setColours(top, top, kBackground);
    const QImage image = meter.render(1.0);
    EXPECT_EQ(image.pixel(0, 0), top.rgb());
    EXPECT_EQ(image.pixel(kW - 1, kH - 1), top.rgb());
}

TEST_F(PeakMeterDrawing, OffShowsTheWindowBackgroundOnly) {
    meter.tick(packed(kFull, kFull), 1.0);
    meter.setOn(false);
    const QImage image = meter.render(1.0);
    const QRgb window = meter.palette().color(QPalette::Window).rgb();
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            ASSERT_EQ(image.pixel(x, y), window) << x << "," << y;
        }
    }
}

TEST_F(PeakMeterDrawing, SwitchingOnStartsFromNothing) {
    meter.tick(packed(kFull, kFull), 1.0);
    meter.setOn(false);
    meter.setOn(true);
    EXPECT_EQ(meter.levels().left, 0.0);
    EXPECT_EQ(meter.levels().right, 0.0);
    const QImage image = meter.render(1.0);
    EXPECT_EQ(barHeight(image, 0), 0);
    EXPECT_EQ(barHeight(image, kW - 1), 0);
    EXPECT_EQ(image.pixel(0, kH - 1), kBackground.rgb());
}

TEST_F(PeakMeterDrawing, TheWidgetPaintsWhatRenderGives) {
    meter.tick(packed(kFull, 16384), 1.0);
    EXPECT_EQ(meter.size(), QSize(kW, kH));
    EXPECT_TRUE(meter.testAttribute(Qt::WA_OpaquePaintEvent));
    for (const int ratio : {1, 2}) {
        SCOPED_TRACE(ratio);
        QImage painted(ratio * kW, ratio * kH, QImage::Format_RGB32);
        painted.setDevicePixelRatio(ratio);
        painted.fill(Qt::magenta);
        meter.render(&painted);
        const QImage rendered = meter.render(ratio);
        ASSERT_EQ(painted.size(), rendered.size());
        for (int y = 0; y < rendered.height(); ++y) {
            for (int x = 0; x < rendered.width(); ++x) {
                ASSERT_EQ(painted.pixel(x, y), rendered.pixel(x, y)) << x << "," << y;
            }
        }
    }
}

// On a screen of ratio 2 the shown meter paints every logical pixel as
// 2 x 2 device pixels, exactly as render(2) does. Needs a screen of ratio 2,
// so the test below runs it in a program of its own.
TEST(PeakMeterScaledScreen, PaintsAtTheScreensResolution) {
    if (qEnvironmentVariableIsEmpty("KESTROVA_UI_TEST_RATIO_2")) {
        GTEST_SKIP() << "runs on a screen of ratio 2 only";
    }
    PeakMeter meter;
    meter.setColours(kTop, kBottom, kBackground);
    meter.setOn(true);
    meter.tick(packed(kFull, 16384), 1.0);
    meter.show();
    ASSERT_EQ(meter.devicePixelRatioF(), 2.0);
    const QImage grabbed = meter.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage rendered = meter.render(2.0);
    ASSERT_EQ(grabbed.size(), QSize(2 * kW, 2 * kH));
    for (int y = 0; y < rendered.height(); ++y) {
        for (int x = 0; x < rendered.width(); ++x) {
            ASSERT_EQ(grabbed.pixel(x, y), rendered.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST(PeakMeterScaledScreen, RunsOnAnOffscreenScreenOfRatio2) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [{"name": "scaled", "x": 0, "y": 0, "width": 800, "height": 600,)"
               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}]})");
    file.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen:configfile=") + config);
    environment.insert(QStringLiteral("KESTROVA_UI_TEST_RATIO_2"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=PeakMeterScaledScreen.PaintsAtTheScreensResolution")});
    ASSERT_TRUE(child.waitForStarted());
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the scaled run did not finish";
    }
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test")) &&
                !output.contains(QStringLiteral("SKIPPED")))
        << output.toStdString();
}

} // namespace

// 66 ticks a second: a tick that leaves both bars as they were paints nothing.
TEST_F(PeakMeterDrawing, OnlyATickThatMovesABarRepaints) {
    UiTests::PaintCounter counter;
    meter.installEventFilter(&counter);
    meter.show();
    QCoreApplication::processEvents();
    const auto paintsAfter = [&](int level) {
        counter.paints = 0;
        meter.tick(packed(level, level), 1.0);
        QCoreApplication::processEvents();
        return counter.paints;
    };
    EXPECT_GE(paintsAfter(kFull / 2), 1) << "the bars rose";
    EXPECT_EQ(paintsAfter(kFull / 2), 0) << "a steady level";
    EXPECT_GE(paintsAfter(0), 1) << "the bars fell by a fifth";
    meter.hide();
}
