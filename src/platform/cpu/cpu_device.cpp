#include "platform/cpu/cpu_device.h"

#include "filter/filter_program.h"
#include "platform/cpu/command_queue.h"
#include "platform/cpu/cpu_texture.h"

namespace quillane::cpu {

namespace {

std::atomic<bool> systemHasDevice{true};

// Metal's error domain and codes, so that users see what a GPU would report.
constexpr const char* libraryErrorDomain = "MTLLibraryErrorDomain";
constexpr int libraryCompileFailure = 3;
constexpr const char* pipelineErrorDomain = "CompilerError";
constexpr int pipelineInvalid = 1;

class CpuFunction : public gpu::Function {
public:
    explicit CpuFunction(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }

private:
    std::string name_;
};

class CpuLibrary : public gpu::Library {
public:
    std::shared_ptr<gpu::Function> newFunctionWithName(std::string_view name) override {
        if (name != "vertexMain" && name != "fragmentMain") return nullptr;
        return std::make_shared<CpuFunction>(std::string(name));
    }
};

bool hasName(const std::shared_ptr<gpu::Function>& function, std::string_view name) {
    return function && function->name() == name;
}

}  // namespace

void setSystemHasDevice(bool hasDevice) { systemHasDevice = hasDevice; }


std::shared_ptr<gpu::CommandQueue> CpuDevice::newCommandQueue() {
    if (faults_.noCommandQueue) return nullptr;
    return std::make_shared<CommandQueue>(shared_from_this());
}

std::expected<std::shared_ptr<gpu::Library>, Error> CpuDevice::newLibraryWithSource(std::string_view source) {
    if (source != program::source) {
        return std::unexpected(Error{libraryErrorDomain, libraryCompileFailure,
                                     "Compilation failed: the software GPU runs only the filter program "
                                     "built into Quillane."});
    }
    return std::make_shared<CpuLibrary>();
}

std::expected<std::shared_ptr<gpu::RenderPipelineState>, Error> CpuDevice::newRenderPipelineState(
    const gpu::RenderPipelineDescriptor& descriptor) {
    if (!hasName(descriptor.vertexFunction, "vertexMain") || !hasName(descriptor.fragmentFunction, "fragmentMain") ||
        descriptor.colorAttachment0PixelFormat != gpu::PixelFormat::bgra8Unorm) {
        return std::unexpected(Error{pipelineErrorDomain, pipelineInvalid,
                                     "Invalid pipeline: the vertex and fragment functions of the filter program "
                                     "and a BGRA8Unorm colour attachment are required."});
    }
    return std::make_shared<gpu::RenderPipelineState>();
}

std::shared_ptr<gpu::Texture> CpuDevice::newTexture(const gpu::TextureDescriptor& descriptor) {
    return CpuTexture::make(descriptor);
}

std::shared_ptr<gpu::Texture> CpuDevice::newTexture(const gpu::TextureDescriptor& descriptor,
                                                    std::shared_ptr<Surface> surface, int plane) {
    if (plane != 0) return nullptr;
    return CpuTexture::make(descriptor, std::move(surface));
}

}  // namespace quillane::cpu

namespace quillane::gpu {

std::shared_ptr<Device> createSystemDefaultDevice() {
    if (!cpu::systemHasDevice) return nullptr;
    return std::make_shared<cpu::CpuDevice>();
}

}  // namespace quillane::gpu
