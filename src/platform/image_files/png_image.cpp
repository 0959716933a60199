#include "platform/image_files/png_image.h"

#include <spng.h>

#include <algorithm>
#include <new>

#include "platform/image_files/srgb_transform.h"

namespace quillane::image_files {

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

ColourChunks colourChunksOf(spng_ctx* context) {
    ColourChunks chunks;
    spng_iccp iccp{};
    if (spng_get_iccp(context, &iccp) == 0) {
        chunks.iccProfile = iccp.profile;
        chunks.iccProfileSize = iccp.profile_len;
    }
    std::uint8_t intent = 0;
    chunks.sRGB = spng_get_srgb(context, &intent) == 0;
    spng_chrm chrm{};
    if (spng_get_chrm(context, &chrm) == 0) {
        chunks.chromaticities = ColourChunks::Chromaticities{chrm.white_point_x, chrm.white_point_y, chrm.red_x,
                                                             chrm.red_y,         chrm.green_x,       chrm.green_y,
                                                             chrm.blue_x,        chrm.blue_y};
    }
    double gamma = 0;
    if (spng_get_gama(context, &gamma) == 0 && gamma > 0) chunks.gamma = gamma;
    return chunks;
}

// c × alpha / max, as a byte, rounded to nearest.
template <class Sample>
std::uint8_t premultiplied(Sample c, Sample alpha) {
    constexpr std::uint64_t max = Sample(~Sample(0));
    return std::uint8_t((std::uint64_t(c) * alpha * 255 + max * max / 2) / (max * max));
}

// Straight red, green, blue, alpha samples to premultiplied blue, green, red, alpha bytes; the
// output may be the input, as bytes are written no faster than samples are read.
template <class Sample>
void premultiply(const Sample* rgba, std::uint8_t* bgra, std::size_t pixels) {
    constexpr Sample opaque = Sample(~Sample(0));
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4, bgra += 4) {
        const Sample r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
        if (sizeof(Sample) == 1 && a == opaque) {
            bgra[0] = std::uint8_t(b);
            bgra[2] = std::uint8_t(r);
            continue;
        }
        bgra[0] = premultiplied(b, a);
        bgra[1] = premultiplied(g, a);
        bgra[2] = premultiplied(r, a);
        bgra[3] = premultiplied(a, opaque);
    }
}

class PngImage : public Image {
public:
    PngImage(std::vector<std::uint8_t> file, Context context, int width, int height, bool sixteenBits)
        : file_(std::move(file)), context_(std::move(context)), width_(width), height_(height), sixteenBits_(sixteenBits) {}

    int width() const override { return width_; }
    int height() const override { return height_; }

    bool draw(std::span<std::uint8_t> buffer) override {
        const std::size_t pixels = std::size_t(width_) * height_;
        if (buffer.size() < pixels * 4) return false;
        try {
            return sixteenBits_ ? decode<std::uint16_t>(buffer, pixels) : decode<std::uint8_t>(buffer, pixels);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

private:
    // Decodes as straight red, green, blue, alpha samples of this size, into the buffer itself
    // when they are bytes.
    template <class Sample>
    bool decode(std::span<std::uint8_t> buffer, std::size_t pixels) {
        constexpr bool bytes = sizeof(Sample) == 1;
        std::vector<Sample> wide(bytes ? 0 : pixels * 4);
        auto* samples = bytes ? reinterpret_cast<Sample*>(buffer.data()) : wide.data();
        const int format = bytes ? SPNG_FMT_RGBA8 : SPNG_FMT_RGBA16;
        if (spng_decode_image(context_.get(), samples, pixels * 4 * sizeof(Sample), format, SPNG_DECODE_TRNS) != 0) {
            return false;
        }
        // The last image data chunk's checksum is read with the chunks after it; a file that
        // ends right after its pixels has nothing wrong with them.
        if (const int rest = spng_decode_chunks(context_.get()); rest != 0 && rest != SPNG_IO_EOF) return false;
        if (const Transform toSrgb = srgbTransform(colourChunksOf(context_.get()), !bytes)) {
            cmsDoTransformLineStride(toSrgb.get(), samples, samples, cmsUInt32Number(width_), cmsUInt32Number(height_),
                                     cmsUInt32Number(width_ * 4 * sizeof(Sample)),
                                     cmsUInt32Number(width_ * 4 * sizeof(Sample)), 0, 0);
        }
        premultiply(samples, buffer.data(), pixels);
        return true;
    }

    std::vector<std::uint8_t> file_;
    Context context_;
    int width_;
    int height_;
    bool sixteenBits_;
};

}  // namespace

bool isPNG(const std::vector<std::uint8_t>& file) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return file.size() >= sizeof signature && std::equal(std::begin(signature), std::end(signature), file.begin());
}

std::unique_ptr<Image> openPNG(std::vector<std::uint8_t> file) {
    Context context(spng_ctx_new(0));
    spng_ihdr header{};
    if (!context || spng_set_png_buffer(context.get(), file.data(), file.size()) != 0 ||
        spng_get_ihdr(context.get(), &header) != 0) {
        return nullptr;
    }
    return std::make_unique<PngImage>(std::move(file), std::move(context), int(header.width), int(header.height),
                                      header.bit_depth == 16);
}

}  // namespace quillane::image_files
