// Saves a picture of the whole screen of an X display: how `make run` shows what a person would
// see when the applet runs on a virtual display.
//
//   kestrum-screenshot OUT.png [TIMEOUT-MS]
//
// It waits until the screen shows more than its empty background (or the timeout passes), then a
// moment more for the windows to finish painting, before it takes the picture.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>

namespace {

constexpr int defaultTimeoutMs = 15000;
constexpr int pollMs = 100;
constexpr int paintSettleMs = 700;

// Whether the screen shows anything but the empty background yet.
bool showsSomething(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            if (image.pixel(x, y) != background) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: kestrum-screenshot OUT.png [TIMEOUT-MS]\n");
        return 2;
    }
    const QString out = arguments[1];
    const int timeoutMs = arguments.size() >= 3 ? arguments[2].toInt() : defaultTimeoutMs;

    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "kestrum-screenshot: no screen; is DISPLAY set to a running X server?\n");
        return 1;
    }
    QPixmap picture = screen->grabWindow(0);
    QElapsedTimer timer;
    timer.start();
    while (!showsSomething(picture.toImage()) && timer.elapsed() < timeoutMs) {
        QThread::msleep(pollMs);
        picture = screen->grabWindow(0);
    }
    QThread::msleep(paintSettleMs);
    picture = screen->grabWindow(0);
    if (!picture.save(out, "PNG")) {
        std::fprintf(stderr, "kestrum-screenshot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(out));
    return 0;
}
