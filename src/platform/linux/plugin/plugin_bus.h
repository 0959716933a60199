#pragma once

// The calls of Quillane's plug-ins that draw the filter inside the compositor (KWin's effect in
// plugins/kwin, GNOME Shell's extension in plugins/gnome), which the application steers over the
// session bus. They and their rules are described once, in plugins/filter_interface.xml: the
// proxies the application calls them through are made from it (filter_interface.h).

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>

#include <expected>
#include <utility>

#include "filter_interface_numbers.h"
#include "platform/error.h"

namespace quillane::plugin::bus {

inline constexpr const char* interface = "local.quillane.Filter";
inline constexpr const char* hotKeyInterface = "local.quillane.HotKey";
// What the application and the plug-ins must agree on: the description's version.
inline constexpr unsigned interfaceVersion = filter_interface::version;
// How long a call to a plug-in may go unanswered, in milliseconds: a plug-in's Filter answers
// after the output's next frame, which a software rasteriser may take a while to paint. A
// compositor on an emulated machine may take longer still: QUILLANE_COMPOSITOR_ANSWER_LIMIT
// gives the limit there, in seconds (1 to 600).
int callTimeout();
// The limit that `setting`, the variable's value (null when unset), gives; 10 s unless it is
// a whole number of seconds in range.
int callTimeoutFrom(const char* setting);


}  // namespace quillane::plugin::bus

namespace quillane::plugin {

// Where a plug-in answers the calls above, the compositor it runs in as the user knows it, and
// how to make it ready: loaded, of this build's version, or the error says why not and what to
// do.
struct PluginAddress {
    const char* service;
    const char* path;
    const char* compositor;
    std::expected<void, Error> (*ready)(QDBusConnection bus);
};

// Calls `then` with the pending call's answer, on `context`'s thread, once it comes.
template <class Reply, class Then>
void whenAnswered(Reply call, QObject* context, Then then) {
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [then = std::move(then)](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        then(Reply(*done));
    });
}

}  // namespace quillane::plugin
