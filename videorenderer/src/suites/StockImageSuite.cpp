/*
 * Implements the stock image suite's single entry. It maps a kind from 1 to 6 to the image
 * factory's picture number and loads that picture at the requested size, pixel format and aspect
 * ratio at high quality. The frame is returned to the plug-in as an OvPix handle.
 */
#include "ML/StaticImageFactory.h"
#include "VF/OvPix.h"
#include "suites/ClipSuites.h"
#include "suites/SuiteGuard.h"

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;

// The image factory's number of each stock picture, by kind 1 to 6.
constexpr std::int32_t kImageNumbers[] = {kStaticImage_ColorBars,    kStaticImage_Black,
                                          kStaticImage_White,        kStaticImage_MidGrey,
                                          kStaticImage_MediaOffline, kStaticImage_MediaPending};

// The kind is 1-based. Kind 1 reads kImageNumbers[0], colour bars, and kind 6 reads the last
// element, media pending. Zero, negative and larger kinds are refused, as are sizes below 1, null
// outputs and unknown formats.
VRSuiteStatus GetStockImage(VROvPix* outFrame, std::int32_t inKind, std::int32_t inWidth,
                            std::int32_t inHeight, VROvPixelFormat inPixelFormat,
                            std::uint32_t inPixelAspectNumerator,
                            std::uint32_t inPixelAspectDenominator)
{
    return Guarded(
        [&]
        {
            if (!outFrame || inWidth < 1 || inHeight < 1)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            if (!VF::IsValidSDKPixelFormat(inPixelFormat) || inKind < 1 ||
                inKind > static_cast<std::int32_t>(std::size(kImageNumbers)))
                return VR_SUITE_ERROR_BAD_PARAMETER;
            const auto frame = StaticImageFactory::LoadImageW(
                kImageNumbers[inKind - 1], inWidth, inHeight, VF::SDKToBEPixelFormat(inPixelFormat),
                mt::PixelAspectRatio(inPixelAspectNumerator, inPixelAspectDenominator),
                mt::kRenderQuality_High);
            // A null image or a failed wrap both give DOES_NOT_FIT and leave *outFrame untouched.
            VF::OvPix handle = frame ? VF::NewOvPixFromVideoFrame(frame) : nullptr;
            if (!handle)
                return VR_SUITE_ERROR_DOES_NOT_FIT;
            *outFrame = reinterpret_cast<VROvPix>(handle);
            return VR_SUITE_OK;
        });
}

} // namespace

const VRStockImageSuite& GetStockImageSuite()
{
    static const VRStockImageSuite sSuite = {&GetStockImage};
    return sSuite;
}

} // namespace ML
