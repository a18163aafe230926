// The byte reorders of raw output (RawWriter.h), vectorised with Highway for
// the processor it runs on: each pixel a 32-bit lane, whole vectors over the
// row and the last partial vector through a stack copy.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "RawReorder.cpp"
#include "RawWriter.h"

#include <bit>
#include <cstring>

#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vrender::HWY_NAMESPACE
{

namespace hn = hwy::HWY_NAMESPACE;

// A pixel read as a little-endian word is 0xAARRGGBB; inReorder maps vectors
// of such words.
template <class Reorder>
HWY_INLINE void ReorderWords(const std::uint8_t* inPixels, std::uint8_t* outPixels,
                             std::size_t inCount, const Reorder& inReorder)
{
    const hn::ScalableTag<std::uint32_t> d;
    const std::size_t n = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + n <= inCount; i += n)
    {
        // A finished frame is mostly out of cache when it is written, and the
        // hardware's streaming prefetch stops at every page: ask a page ahead
        // (past the frame's end a prefetch is only a hint and never faults).
        __builtin_prefetch(inPixels + 4 * i + 4096);
        hn::StoreU(inReorder(d, hn::LoadU(d, reinterpret_cast<const std::uint32_t*>(inPixels) + i)),
                   d, reinterpret_cast<std::uint32_t*>(outPixels) + i);
    }
    if (i == inCount)
        return;
    alignas(64) std::uint32_t lanes[HWY_MAX_BYTES / 4] = {};
    const std::size_t rest = (inCount - i) * 4;
    std::memcpy(lanes, inPixels + 4 * i, rest);
    hn::Store(inReorder(d, hn::Load(d, lanes)), d, lanes);
    std::memcpy(outPixels + 4 * i, lanes, rest);
}

void Reorder(const std::uint8_t* inBGRA, std::uint8_t* outRow, std::uint32_t inWidth,
             std::int32_t inLayout)
{
    switch (static_cast<RawLayout>(inLayout))
    {
    case RawLayout::kBGRA:
        std::memcpy(outRow, inBGRA, 4 * std::size_t{inWidth});
        break;
    case RawLayout::kRGBA:
        ReorderWords(inBGRA, outRow, inWidth,
                     [](auto inD, auto inV)
                     {
                         const auto keep = hn::And(inV, hn::Set(inD, 0xFF00FF00u));
                         const auto red = hn::And(hn::ShiftRight<16>(inV), hn::Set(inD, 0xFFu));
                         const auto blue = hn::ShiftLeft<16>(hn::And(inV, hn::Set(inD, 0xFFu)));
                         return hn::Or(keep, hn::Or(red, blue));
                     });
        break;
    case RawLayout::kARGB:
        ReorderWords(inBGRA, outRow, inWidth,
                     [](auto inD, auto inV)
                     {
                         const auto outer = hn::Or(hn::ShiftLeft<24>(inV), hn::ShiftRight<24>(inV));
                         const auto inner =
                             hn::Or(hn::And(hn::ShiftLeft<8>(inV), hn::Set(inD, 0x00FF0000u)),
                                    hn::And(hn::ShiftRight<8>(inV), hn::Set(inD, 0x0000FF00u)));
                         return hn::Or(outer, inner);
                     });
        break;
    case RawLayout::kABGR:
        ReorderWords(inBGRA, outRow, inWidth,
                     [](auto, auto inV) { return hn::RotateRight<24>(inV); });
        break;
    }
}

} // namespace vrender::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vrender
{

HWY_EXPORT(Reorder);

void ReorderRawRow(const std::uint8_t* inBGRA, std::uint8_t* outRow, std::uint32_t inWidth,
                   RawLayout inLayout)
{
    static_assert(std::endian::native == std::endian::little);
    HWY_DYNAMIC_DISPATCH(Reorder)(inBGRA, outRow, inWidth, static_cast<std::int32_t>(inLayout));
}

} // namespace vrender
#endif
