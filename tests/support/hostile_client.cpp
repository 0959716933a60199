#include "support/hostile_client.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "filter_interface_numbers.h"
#include "platform/linux/plugin/program_files.h"
#include "support/eventually.h"
#include "support/process.h"
#include "support/screen_comparison.h"

namespace quillane::test {

namespace {

namespace layout = filter_interface;
const char* const filterInterface = "local.quillane.Filter";
const std::string invalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
std::atomic<int> connections;

// A descriptor of the test's, closed when it goes.
struct Descriptor {
    int fd;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    QDBusUnixFileDescriptor forBus() const { return QDBusUnixFileDescriptor(fd); }
};

// A memory file of these bytes that nobody sealed: its writer may still change its size.
std::unique_ptr<Descriptor> unsealed(const std::vector<char>& bytes) {
    auto file = std::make_unique<Descriptor>(memfd_create("hostile", MFD_CLOEXEC));
    EXPECT_EQ(ftruncate(file->fd, off_t(bytes.size())), 0);
    EXPECT_EQ(pwrite(file->fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    return file;
}

std::vector<char> bytesOf(const QDBusUnixFileDescriptor& file) {
    std::vector<char> bytes(std::size_t(lseek(file.fileDescriptor(), 0, SEEK_END)));
    EXPECT_EQ(pread(file.fileDescriptor(), bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    return bytes;
}

QByteArray blockOf(const UniformBytes& uniforms) {
    return QByteArray(reinterpret_cast<const char*>(uniforms.data()), qsizetype(uniforms.size()));
}

// The block with its point size set to `pointSize`.
UniformBytes withPointSize(UniformBytes uniforms, float pointSize) {
    std::memcpy(uniforms.data() + layout::pointSizeIndex * sizeof(float), &pointSize, sizeof pointSize);
    return uniforms;
}

// A file of the size of the pass's, which a thread of its own shrinks to nothing and grows back
// again and again, until it goes.
class ShrinkingFile {
public:
    explicit ShrinkingFile(std::size_t size) : file_(memfd_create("shrinking", MFD_CLOEXEC)) {
        EXPECT_EQ(ftruncate(file_.fd, off_t(size)), 0);
        thread_ = std::thread([this, size] {
            while (!done_) {
                (void)ftruncate(file_.fd, 0);
                (void)ftruncate(file_.fd, off_t(size));
            }
        });
    }
    ~ShrinkingFile() {
        done_ = true;
        thread_.join();
    }
    QDBusUnixFileDescriptor forBus() const { return file_.forBus(); }

private:
    Descriptor file_;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

// A program of the session on a bus connection of its own; leaves the bus when it goes.
class Client {
public:
    Client(const WaylandSession& session, const char* service, const char* path)
        : name_("hostile-" + QString::number(++connections)),
          bus_(QDBusConnection::connectToBus(QString::fromStdString(session.busAddress()), name_)),
          service_(service),
          path_(path) {}
    ~Client() { QDBusConnection::disconnectFromBus(name_); }

    QDBusPendingCall send(const char* method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(service_, path_, filterInterface, method);
        message.setArguments(arguments);
        return bus_.asyncCall(message, 60'000);
    }
    // The call's error name, empty when it succeeded.
    std::string call(const char* method, const QVariantList& arguments) { return errorOf(send(method, arguments)); }
    std::string filter(qulonglong id, const FilteredOutput& output, const UniformBytes& uniforms,
                       const QDBusUnixFileDescriptor& pattern, const QDBusUnixFileDescriptor& shading,
                       double opacity = 0, bool countOnly = false) {
        return call("Filter", {id, QString::fromStdString(output.name), blockOf(uniforms), QVariant::fromValue(pattern),
                               QVariant::fromValue(shading), opacity, countOnly});
    }
    static std::string errorOf(QDBusPendingCall call) {
        call.waitForFinished();
        return call.isError() ? call.error().name().toStdString() : std::string();
    }

private:
    QString name_;
    QDBusConnection bus_;
    QString service_, path_;
};

// The files of a pass over the output for the block: its dot pattern and its shading table.
struct PassFiles {
    QDBusUnixFileDescriptor pattern, shading;
    PassFiles(const FilteredOutput& output, const UniformBytes& uniforms)
        : pattern(plugin::dotPatternFile(output.pixels.first, output.pixels.second, uniforms)),
          shading(plugin::shadingTableFile(uniforms)) {}
};

// Switches the application's filter and waits until it says so.
void switchApplication(const FilteredOutput& output, bool on) {
    EXPECT_EQ(output.command(on ? "--on" : "--off"), 0);
    EXPECT_TRUE(eventually([&] { return output.status() == (on ? "on" : "off"); }));
}

bool compositorAnswers(const WaylandSession& session, const char* service, const char* path) {
    return session.call(service, path, "local.quillane.Filter.Version").status == 0;
}

// Files of every kind but a memory file of the right size.
void refusesFilesNotInMemoryOrOfAnotherSize(Client& client, const FilteredOutput& output) {
    const PassFiles files(output, output.uniforms);
    int pipeEnds[2], socketEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketEnds), 0);
    const Descriptor pipeRead(pipeEnds[0]), pipeWrite(pipeEnds[1]), socketOne(socketEnds[0]), socketTwo(socketEnds[1]);
    const Descriptor folder(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Descriptor huge(memfd_create("huge", MFD_CLOEXEC));
    ASSERT_EQ(ftruncate(huge.fd, off_t(8) << 30), 0);
    const auto pattern = unsealed(bytesOf(files.pattern));
    const struct {
        const char* what;
        QDBusUnixFileDescriptor pattern, shading;
        bool countOnly;
    } refused[] = {
        {"a pipe", pipeRead.forBus(), files.shading, false},
        {"a socket", socketOne.forBus(), files.shading, false},
        {"a folder", folder.forBus(), files.shading, false},
        {"an 8 GB memory file", huge.forBus(), files.shading, false},
        {"a pipe as the shading table", files.pattern, pipeRead.forBus(), false},
        {"an 8 GB shading table", files.pattern, huge.forBus(), false},
        {"files with bytes for a pass that only counts", files.pattern, files.shading, true},
        {"an empty pipe for a pass that only counts", pipeRead.forBus(), pipeRead.forBus(), true},
    };
    qulonglong id = 1000;
    for (const auto& c : refused) EXPECT_EQ(client.filter(++id, output, output.uniforms, c.pattern, c.shading, 0, c.countOnly), invalidArgs) << c.what;
    // A file on a disk: a read of it may wait, which the compositor can't.
    const std::filesystem::path disk = std::filesystem::current_path() / "hostile-pattern";
    struct statfs system {};
    if (statfs(std::filesystem::current_path().c_str(), &system) == 0 && system.f_type != 0x01021994) {
        const Descriptor onDisk(open(disk.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        const auto bytes = bytesOf(files.pattern);
        ASSERT_EQ(pwrite(onDisk.fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        std::filesystem::remove(disk);
        EXPECT_EQ(client.filter(++id, output, output.uniforms, onDisk.forBus(), files.shading), invalidArgs) << "a file on a disk";
    }
    // An unsealed memory file is a memory file all the same.
    EXPECT_EQ(client.filter(++id, output, output.uniforms, pattern->forBus(), files.shading), "");
    EXPECT_EQ(client.call("Stop", {id}), "");
}

// 300 calls whose files shrink and grow back while the plug-in reads them: each fails or draws,
// and the compositor lives on.
void survivesFilesShrunkWhileRead(const WaylandSession& session, const char* service, const char* path, Client& client,
                                  const FilteredOutput& output) {
    const PassFiles files(output, output.uniforms);
    const ShrinkingFile pattern(bytesOf(files.pattern).size()), shading(bytesOf(files.shading).size());
    const QString name = QString::fromStdString(output.name);
    const QByteArray block = blockOf(output.uniforms);
    EXPECT_EQ(client.filter(2000, output, output.uniforms, files.pattern, files.shading), "");
    // Fifty calls on their way at a time: each holds its files until it is sent, and a process
    // may hold only so many.
    std::vector<QDBusPendingCall> calls;
    const auto send = [&](const char* method, const QVariantList& arguments) {
        calls.push_back(client.send(method, arguments));
        if (calls.size() < 50) return;
        for (auto& call : calls) call.waitForFinished();
        calls.clear();
    };
    for (qulonglong i = 0; i < 100; ++i) send("Update", {qulonglong(2000), block, QVariant::fromValue(shading.forBus())});
    for (qulonglong i = 0; i < 100; ++i) {
        send("Filter", {2001 + i, name, block, QVariant::fromValue(pattern.forBus()), QVariant::fromValue(files.shading), 0.0, false});
        send("Filter", {2101 + i, name, block, QVariant::fromValue(files.pattern), QVariant::fromValue(shading.forBus()), 0.0, false});
    }
    for (auto& call : calls) call.waitForFinished();
    EXPECT_TRUE(compositorAnswers(session, service, path)) << "the compositor ended";
}

// Passes unseen beside the application's, 300 in a row, each replacing the one before, whose
// files are all shrunk to nothing once the plug-in has answered, 30 at a time (a process may
// hold only so many files); the last is then drawn alone when the application's filter goes off,
// and then ends.
void survivesFilesShrunkAfterTheCall(const WaylandSession& session, const char* service, const char* path,
                                     Client& client, const FilteredOutput& output) {
    const PassFiles files(output, output.uniforms);
    const auto patternBytes = bytesOf(files.pattern), shadingBytes = bytesOf(files.shading);
    const QString name = QString::fromStdString(output.name);
    qulonglong id = 3000;
    for (int batch = 0; batch < 10; ++batch) {
        std::vector<std::unique_ptr<Descriptor>> shrunk;
        std::vector<QDBusPendingCall> calls;
        for (int n = 0; n < 30; ++n) {
            auto pattern = unsealed(patternBytes), shading = unsealed(shadingBytes);
            calls.push_back(client.send("Filter", {++id, name, blockOf(output.uniforms), QVariant::fromValue(pattern->forBus()),
                                                   QVariant::fromValue(shading->forBus()), 0.0, false}));
            shrunk.push_back(std::move(pattern));
            shrunk.push_back(std::move(shading));
        }
        for (auto& call : calls) call.waitForFinished();
        EXPECT_FALSE(calls.back().isError()) << calls.back().error().message().toStdString();
        for (const auto& file : shrunk) ASSERT_EQ(ftruncate(file->fd, 0), 0);
    }
    switchApplication(output, false);
    EXPECT_TRUE(output.shows(false));
    EXPECT_TRUE(compositorAnswers(session, service, path)) << "the compositor ended";
    EXPECT_EQ(client.call("Stop", {id}), "");
    EXPECT_TRUE(compositorAnswers(session, service, path)) << "the compositor ended";
}

// A dot pattern of nothing for the application's settings, after patterns for three other
// point sizes: what the application's next filter draws is its own.
void drawsNoOtherClientsPattern(Client& client, const FilteredOutput& output) {
    for (qulonglong size = 1; size <= 3; ++size) {
        const UniformBytes other = withPointSize(output.uniforms, float(size) + 2.5f);
        const PassFiles files(output, other);
        EXPECT_EQ(client.filter(4000 + size, output, other, files.pattern, files.shading), "");
        EXPECT_EQ(client.call("Stop", {4000 + size}), "");
    }
    const PassFiles files(output, output.uniforms);
    const auto nothing = unsealed(std::vector<char>(bytesOf(files.pattern).size(), 0));
    EXPECT_EQ(client.filter(4010, output, output.uniforms, nothing->forBus(), files.shading), "");
    EXPECT_EQ(client.call("Stop", {qulonglong(4010)}), "");
    switchApplication(output, true);
    EXPECT_TRUE(output.shows(true));
}

// Unseen passes of many programs beside the application's: as many as an output takes, and no
// more; they go with their programs.
void limitsUnseenPasses(const WaylandSession& session, const char* service, const char* path, const FilteredOutput& output) {
    const PassFiles files(output, output.uniforms);
    std::vector<std::unique_ptr<Client>> clients;
    for (int n = 0; n < layout::unseenPasses; ++n) {
        clients.push_back(std::make_unique<Client>(session, service, path));
        EXPECT_EQ(clients.back()->filter(1, output, output.uniforms, files.pattern, files.shading), "") << n;
    }
    Client onePast(session, service, path);
    EXPECT_EQ(onePast.filter(1, output, output.uniforms, files.pattern, files.shading),
              "org.freedesktop.DBus.Error.LimitsExceeded");
    // A pass that only counts holds nothing and is not limited.
    const Descriptor empty(memfd_create("empty", MFD_CLOEXEC));
    EXPECT_EQ(onePast.filter(2, output, output.uniforms, empty.forBus(), empty.forBus(), 0, true), "");
    clients.clear();
    EXPECT_TRUE(eventually([&] { return onePast.filter(3, output, output.uniforms, files.pattern, files.shading).empty(); }))
        << "the unseen passes did not go with their programs";
}

// A program that shows its own pass while the application's filter is off: the application's
// switch-on fails and the filter stays off. The program leaves without a word: the output is
// freed, every client hears so, and the application's filter comes on by itself.
void freesWhatAClientThatLeftHeld(const WaylandSession& session, const char* service, const char* path,
                                  const FilteredOutput& output) {
    switchApplication(output, false);
    const auto freed = session.start("gdbus", {"monitor", "--session", "--dest", service, "--object-path", path});
    // It listens once it says what it monitors.
    ASSERT_TRUE(freed->readLine());
    auto leaving = std::make_unique<Client>(session, service, path);
    const PassFiles files(output, output.uniforms);
    EXPECT_EQ(leaving->filter(1, output, output.uniforms, files.pattern, files.shading, 1), "");
    EXPECT_TRUE(output.shows(true));
    EXPECT_EQ(output.command("--on"), 1) << "the switch-on did not fail";
    EXPECT_EQ(output.status(), "off");
    leaving.reset();
    bool heard = false;
    while (const auto line = freed->readLine(scaled(std::chrono::seconds(10)))) {
        if (line->find("local.quillane.Filter.Freed ('" + output.name + "',)") != std::string::npos) {
            heard = true;
            break;
        }
    }
    EXPECT_TRUE(heard) << "no Freed signal";
    EXPECT_TRUE(eventually([&] { return output.status() == "on"; })) << "the filter did not come on by itself";
    // Once the alert that said why the filter was off is closed.
    output.closeAlert();
    EXPECT_TRUE(output.shows(true));
}

}  // namespace

testing::AssertionResult FilteredOutput::shows(bool filtered) const {
    return comesToShow(screenshot, filtered ? filteredPage : page);
}

void tryToBreak(const WaylandSession& session, const char* service, const char* path, const FilteredOutput& output) {
    Client client(session, service, path);
    refusesFilesNotInMemoryOrOfAnotherSize(client, output);
    survivesFilesShrunkWhileRead(session, service, path, client, output);
    EXPECT_TRUE(output.shows(true));
    survivesFilesShrunkAfterTheCall(session, service, path, client, output);
    drawsNoOtherClientsPattern(client, output);
    limitsUnseenPasses(session, service, path, output);
    EXPECT_TRUE(output.shows(true));
    freesWhatAClientThatLeftHeld(session, service, path, output);
}

}  // namespace quillane::test
