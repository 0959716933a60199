#include "platform/image_files/srgb_transform.h"

namespace quillane::image_files {

namespace {

struct ProfileDeleter {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileDeleter>;

struct CurveDeleter {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveDeleter>;

constexpr ColourChunks::Chromaticities srgbChromaticities{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

// The sRGB decoding curve, for chromaticities given without a gamma.
Curve srgbCurve() {
    const double parameters[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return Curve(cmsBuildParametricToneCurve(nullptr, 4, parameters));
}

// An RGB profile made of primaries, a white point and one curve for all channels.
Profile profileOf(const ColourChunks::Chromaticities& c, const Curve& curve) {
    if (!curve) return nullptr;
    const cmsCIExyY white{c.whiteX, c.whiteY, 1.0};
    const cmsCIExyYTRIPLE primaries{{c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    return Profile(cmsCreateRGBProfile(&white, &primaries, curves));
}

// The profile of the file's colours, or null for sRGB. An embedded profile wins over the sRGB
// chunk, which wins over chromaticities and gamma.
Profile sourceProfile(const ColourChunks& chunks) {
    if (chunks.iccProfile) {
        Profile embedded(cmsOpenProfileFromMem(chunks.iccProfile, cmsUInt32Number(chunks.iccProfileSize)));
        if (embedded && cmsGetColorSpace(embedded.get()) == cmsSigRgbData) return embedded;
    }
    if (chunks.sRGB || (!chunks.gamma && !chunks.chromaticities)) return nullptr;
    const Curve curve = chunks.gamma ? Curve(cmsBuildGamma(nullptr, 1.0 / *chunks.gamma)) : srgbCurve();
    return profileOf(chunks.chromaticities.value_or(srgbChromaticities), curve);
}

}  // namespace

Transform srgbTransform(const ColourChunks& chunks, bool sixteenBits) {
    const Profile source = sourceProfile(chunks);
    if (!source) return nullptr;
    const Profile srgb(cmsCreate_sRGBProfile());
    const cmsUInt32Number format = sixteenBits ? TYPE_RGBA_16 : TYPE_RGBA_8;
    return Transform(cmsCreateTransform(source.get(), format, srgb.get(), format, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA));
}

}  // namespace quillane::image_files
