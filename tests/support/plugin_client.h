#pragma once

#include <QDBusConnection>

#include <optional>
#include <string>
#include <utility>

#include "filter/filter_settings.h"
#include "filter_interface.h"
#include "platform/compositor.h"
#include "support/wayland_session.h"

namespace quillane::test {

// Another client of a compositor's Quillane plug-in than the application, on the session's bus:
// what the plug-in's rules keep from changing the application's filter. Its calls wait for
// their answers.
class PluginClient {
public:
    PluginClient(const WaylandSession& session, const char* service, const char* path);
    ~PluginClient();

    // Each call's error name; empty when it succeeded. A pattern is made for `patternSize`
    // device pixels (an empty file without one), and a shading table for `shadingOf`, the
    // uniforms unless given.
    std::string filter(qulonglong id, const std::string& output, const UniformBytes& uniforms, double opacity,
                       bool countOnly, std::pair<int, int> patternSize = {},
                       const std::optional<UniformBytes>& shadingOf = std::nullopt);
    std::string update(qulonglong id, const UniformBytes& uniforms);
    std::string stop(qulonglong id);
    std::string framesDrawn(qulonglong id);
    // The method of the plug-in's interface `interface` with these arguments, whatever their types.
    std::string call(const char* interface, const char* method, const QVariantList& arguments);
    // A Stopped signal of the plug-in's, forged, to `destination`.
    void forgeStopped(const QString& destination, qulonglong id);

private:
    QString name_;
    QDBusConnection bus_;
    const char* service_;
    const char* path_;
};

// The constant block of the settings, for a display of `scale`.
UniformBytes uniformsOf(const FilterSettings& settings, float scale = 1);

// Everything a second client might try against the application's filter of `output`, which
// the application's passes, numbered from 1 up, draw: it neither takes the output nor changes
// nor stops the passes, values the application would never send and calls of the wrong types
// are refused, and forged signals are ignored. `patternSize` is the output's in device pixels.
void tryToDisturb(PluginClient& client, const std::string& output, std::pair<int, int> patternSize);

}  // namespace quillane::test
