/*
 * Builds a fresh snapshot of the displays on each request by joining Qt's screens with RandR's
 * monitors, and converts rectangles from points to device pixels with it. Nothing is cached, so a
 * caller that keeps a screen keeps old values. Changes are learned from Qt's signals, which start
 * a shared timer that makes a single call to the observer.
 */
#include "platform/linux/x11/x11_screen_list.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillane::x11 {

std::map<std::string, Screen::DescriptionValue> X11Screen::deviceDescription() const {
    return {{"NSScreenNumber", std::int64_t(number)}};
}

// Each name comparison asks the server for an atom's text, so two screens and two monitors can
// cost four round trips.
std::vector<std::shared_ptr<X11Screen>> X11ScreenList::describe() const {
    const auto monitors = activeMonitors(*connection_);
    std::vector<std::shared_ptr<X11Screen>> screens;
    for (const QScreen* qtScreen : QGuiApplication::screens()) {
        auto screen = std::make_shared<X11Screen>();
        const QRect geometry = qtScreen->geometry();
        screen->points = {double(geometry.x()), double(geometry.y()), double(geometry.width()), double(geometry.height())};
        screen->scale = qtScreen->devicePixelRatio();
        // Rounded because rates are often fractional: 59.94 becomes 60.
        screen->framesPerSecond = int(std::lround(qtScreen->refreshRate()));
        const auto monitor = std::ranges::find_if(monitors, [&](const Monitor& m) {
            return QString::fromStdString(connection_->atomName(m.name)) == qtScreen->name();
        });
        // A monitor that is gone may linger among Qt's screens until Qt hears of it.
        if (monitor == monitors.end()) continue;
        screen->number = monitor->name;
        screen->name = qtScreen->name().toStdString();
        screen->pixels = monitor->pixels;
        screen->p3 = showsDisplayP3(*connection_, *monitor);
        // Qt reports 60 for monitors it cannot look up; the mode knows better when it can.
        if (const int rate = refreshRate(*connection_, *monitor); rate > 0) screen->framesPerSecond = rate;
        screens.push_back(std::move(screen));
    }
    return screens;
}

std::vector<std::shared_ptr<Screen>> X11ScreenList::screens() const {
    const auto described = describe();
    return {described.begin(), described.end()};
}

void X11ScreenList::observeScreenParameters(std::function<void()> changed) {
    // One call for a burst of signals: a new monitor is added, moved and rescaled at once.
    auto* pending = new QTimer(QGuiApplication::instance());
    pending->setSingleShot(true);
    // A zero interval fires once the event loop has handled what is waiting, and start() on a
    // running timer restarts it: three signals in a row give one call.
    pending->setInterval(0);
    // The timer is the context of the connections, so they end when it is destroyed with the
    // application.
    QObject::connect(pending, &QTimer::timeout, pending, std::move(changed));
    auto watch = [pending](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, pending, qOverload<>(&QTimer::start));
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, pending, qOverload<>(&QTimer::start));
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    auto* application = qGuiApp;
    QObject::connect(application, &QGuiApplication::screenAdded, pending, [pending, watch](QScreen* screen) {
        // Screens added later need their own connections, as the loop above covers only those
        // present now.
        watch(screen);
        pending->start();
    });
    QObject::connect(application, &QGuiApplication::screenRemoved, pending, qOverload<>(&QTimer::start));
    QObject::connect(application, &QGuiApplication::primaryScreenChanged, pending, qOverload<>(&QTimer::start));
}

Rect X11ScreenList::pixelRect(Rect points) const {
    const auto screens = describe();
    const auto on = std::ranges::find_if(screens, [&](const auto& s) {
        const Rect f = s->points;
        // The right and bottom edges are excluded, so x = 1920 belongs to the screen that starts
        // there, not to the one that ends there.
        return points.x >= f.x && points.y >= f.y && points.x < f.x + f.width && points.y < f.y + f.height;
    });
    // Off every screen there is no scale to apply, and the rectangle comes back unchanged.
    if (on == screens.end()) return points;
    const X11Screen& screen = **on;
    // Only the offset within the screen is scaled. With a screen at 1920 in both points and pixels
    // and a scale of 1.5, x = 2021 gives 1920 + round(151.5) = 2072.
    return {screen.pixels.x + std::round((points.x - screen.points.x) * screen.scale),
            screen.pixels.y + std::round((points.y - screen.points.y) * screen.scale),
            std::round(points.width * screen.scale), std::round(points.height * screen.scale)};
}

}  // namespace quillane::x11
