/*
 * Talks to a filter plug-in over a D-Bus connection of its own and reduces each answer to an error
 * name, empty for success, so that tests compare plain strings. Typed calls go through the
 * interface class together with pattern and shading files made from the uniforms, while `call`
 * builds its message by hand and can therefore carry arguments of the wrong types. tryToDisturb
 * uses both: first against passes that belong to someone else, then with new ids and requests
 * spoiled in one respect at a time. Forged signals are sent without waiting, since a signal has no
 * answer.
 */
#include "support/plugin_client.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "filter/renderer.h"
#include "platform/linux/plugin/program_files.h"

namespace quillane::test {

namespace {

const char* filterInterface = "local.quillane.Filter";
// Qt keeps connections by name for the whole process, and connecting under a name in use returns
// the existing connection. The count gives each client a name, and so a connection, of its own.
std::atomic<int> clients;

template <class Reply>
std::string errorOf(Reply reply) {
    // isError() is false while the answer is outstanding, so without this wait a refusal would
    // pass for success.
    reply.waitForFinished();
    return reply.isError() ? reply.error().name().toStdString() : std::string();
}

// The length is given because the block holds zero bytes, at which a plain C string would end.
QByteArray bytesOf(const UniformBytes& uniforms) {
    return QByteArray(reinterpret_cast<const char*>(uniforms.data()), qsizetype(uniforms.size()));
}

// The block with float `index` set to `value`.
UniformBytes with(UniformBytes uniforms, int index, float value) {
    // `index` counts floats, so 24 means byte 96. Nothing checks the length: the block must hold
    // at least index + 1 floats.
    std::memcpy(uniforms.data() + index * sizeof(float), &value, sizeof value);
    return uniforms;
}

}  // namespace

// name_ is declared before bus_, so it is ready when the connection is made with it. service_ and
// path_ keep the bare pointers, so the strings passed in must outlive the client.
PluginClient::PluginClient(const WaylandSession& session, const char* service, const char* path)
    : name_("plugin-client-" + QString::number(++clients)),
      bus_(QDBusConnection::connectToBus(QString::fromStdString(session.busAddress()), name_)), service_(service),
      path_(path) {}

// Qt's own table also refers to the connection, so destroying bus_ alone would leave it open.
PluginClient::~PluginClient() { QDBusConnection::disconnectFromBus(name_); }

// Passing `shadingOf` makes the table disagree with the uniforms on purpose. Both files are made
// from whatever block is given, so spoiled and empty blocks reach these two helpers as well. Their
// results stay alive until the answer has come.
std::string PluginClient::filter(qulonglong id, const std::string& output, const UniformBytes& uniforms, double opacity,
                                 bool countOnly, std::pair<int, int> patternSize,
                                 const std::optional<UniformBytes>& shadingOf) {
    LocalQuillaneFilterInterface plugin(service_, path_, bus_);
    const auto pattern = plugin::dotPatternFile(patternSize.first, patternSize.second, uniforms);
    const auto shading = plugin::shadingTableFile(shadingOf.value_or(uniforms));
    return errorOf(plugin.Filter(id, QString::fromStdString(output), bytesOf(uniforms), pattern, shading, opacity, countOnly));
}

std::string PluginClient::update(qulonglong id, const UniformBytes& uniforms) {
    return errorOf(LocalQuillaneFilterInterface(service_, path_, bus_).Update(id, bytesOf(uniforms), plugin::shadingTableFile(uniforms)));
}

std::string PluginClient::stop(qulonglong id) { return errorOf(LocalQuillaneFilterInterface(service_, path_, bus_).Stop(id)); }

std::string PluginClient::framesDrawn(qulonglong id) {
    return errorOf(LocalQuillaneFilterInterface(service_, path_, bus_).FramesDrawn(id));
}

std::string PluginClient::call(const char* interface, const char* method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service_, path_, interface, method);
    message.setArguments(arguments);
    // This blocks until an answer comes. A timeout or a lost connection also arrives as an error
    // message, so it yields a name too and isn't mistaken for success.
    const QDBusMessage answer = bus_.call(message);
    return answer.type() == QDBusMessage::ErrorMessage ? answer.errorName().toStdString() : std::string();
}

void PluginClient::forgeStopped(const QString& destination, qulonglong id) {
    // A targeted signal reaches one receiver instead of being broadcast. The bus fills in the
    // sender itself, so the forgery still carries this client's unique name.
    QDBusMessage stopped = QDBusMessage::createTargetedSignal(destination, path_, filterInterface, "Stopped");
    stopped << id << QString("local.quillane.Filter.Error.DisplayGone") << QString("Forged.");
    bus_.send(stopped);
}

UniformBytes uniformsOf(const FilterSettings& settings, float scale) {
    const program::Uniforms block = Renderer::uniforms(settings, scale, BrightnessWeights::sRGB);
    UniformBytes bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

// The checks are EXPECTs, so one failure doesn't hide those after it.
void tryToDisturb(PluginClient& client, const std::string& output, std::pair<int, int> patternSize) {
    FilterSettings readable;
    readable.glasses = Glasses::green;
    readable.invert = true;
    const UniformBytes other = uniformsOf(readable);
    const std::string notFiltered = "local.quillane.Filter.Error.NotFiltered";
    const std::string invalid = "org.freedesktop.DBus.Error.InvalidArgs";
    // Every value here is meant to be valid, so only the output's being taken can be the reason
    // for refusal.
    EXPECT_EQ(client.filter(1, output, other, 1, false, patternSize), "local.quillane.Filter.Error.Taken");
    // Ids in use by the other client and ids nobody uses must give the same error, so the number
    // of its passes needn't be known here.
    for (qulonglong id = 1; id <= 16; ++id) {
        EXPECT_EQ(client.update(id, other), notFiltered) << id;
        EXPECT_EQ(client.stop(id), notFiltered) << id;
        EXPECT_EQ(client.framesDrawn(id), notFiltered) << id;
        client.forgeStopped("local.quillane.Quillane", id);
    }
    // Unseen, so that only the values decide.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row spoils one thing in an otherwise usable request. The indexes are floats in the
    // block, as the texts name them: 0 and 1 colours, 8 a weight, 24 the point size, 28 the text
    // level.
    const struct {
        const char* what;
        UniformBytes uniforms;
        double opacity;
    } refused[] = {
        {"opacity not a number", other, std::nan("")},
        {"opacity above 1", other, 1.5},
        {"opacity below 0", other, -0.5},
        {"point size 0", with(other, 24, 0), 0},
        {"point size below 1", with(other, 24, 0.5f), 0},
        {"point size not a number", with(other, 24, nan), 0},
        {"point size above 16", with(other, 24, 17), 0},
        {"a colour not a number", with(other, 0, nan), 0},
        {"a colour above 1", with(other, 1, 2), 0},
        {"a weight below 0", with(other, 8, -1), 0},
        {"text level infinite", with(other, 28, std::numeric_limits<float>::infinity()), 0},
        {"no block", {}, 0},
        {"a short block", UniformBytes(64), 0},
        {"a long block", UniformBytes(1 << 20), 0},
    };
    // Counting starts well above the ids tried before and goes up before each call, so no id is
    // used twice: the 14 rows take 101 to 114.
    qulonglong id = 100;
    for (const auto& c : refused) EXPECT_EQ(client.filter(++id, output, c.uniforms, c.opacity, false, patternSize), invalid) << c.what;
    const auto [width, height] = patternSize;
    EXPECT_EQ(client.filter(++id, output, other, 0, false, {width + 1, height}), invalid) << "a pattern of another size";
    EXPECT_EQ(client.filter(++id, output, other, 0, false, {}), invalid) << "no pattern";
    // The two blocks differ only in the stronger mode, and the mismatch between block and table is
    // tried in both directions.
    FilterSettings stronger = readable;
    stronger.strongerPrivacy = true;
    EXPECT_EQ(client.filter(++id, output, other, 0, false, patternSize, uniformsOf(stronger)), invalid)
        << "a shading table of another mode";
    EXPECT_EQ(client.filter(++id, output, uniformsOf(stronger), 0, false, patternSize, other), invalid)
        << "a shading table of another mode";
    // No arguments, too few, six plain integers, and a megabyte where other types belong: each
    // list goes to both methods. Any error will do, as only acceptance would be wrong.
    for (const QVariantList& wrong : {QVariantList{}, QVariantList{QString("x"), 1}, QVariantList{1, 2, 3, 4, 5, 6},
                                      QVariantList{qulonglong(1), QString::fromStdString(output), QByteArray(1 << 20, 'x')}}) {
        EXPECT_FALSE(client.call(filterInterface, "Filter", wrong).empty());
        EXPECT_FALSE(client.call(filterInterface, "Update", wrong).empty());
    }
}

}  // namespace quillane::test
