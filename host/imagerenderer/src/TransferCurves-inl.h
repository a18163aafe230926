// The transfer between encoded values and linear light, computed with no table reads
// (gathers are slow on some processors): both ways the linear segment, else a Chebyshev
// fit on the curved part of the transfer:
// - encoded to linear light: a degree-7 polynomial in the encoded value (within 0.01 of
//   a code value once encoded again);
// - linear light to encoded: a degree-6 polynomial in the fourth root of the linear value
//   (two square roots), within 0.001 of a code value.
//
// The curves are plain constants; the vector forms are compiled per instruction set
// (Highway's -inl.h pattern: include it after hwy/highway.h inside the file's
// HWY_TARGET_INCLUDE pass).

#ifndef IR_TRANSFER_CURVES_CONSTANTS
#define IR_TRANSFER_CURVES_CONSTANTS
namespace IR::Simd::transfer
{

// A polynomial in t = (x - mid) * scale, coefficients from the constant term up.
template <int kTerms>
struct Curve
{
    float mid;
    float scale;
    float terms[kTerms];
};

inline constexpr float kDecodeLinearEnd = 0.04045f;
inline constexpr float kEncodeLinearEnd = 0.0031308f;
// Encoded x in 0.04045..1 to linear light.
inline constexpr Curve<8> kDecode = {static_cast<float>((1.0 + 0.04045) / 2.0),
                                     static_cast<float>(2.0 / (1.0 - 0.04045)),
                                     {2.332421190e-01f, 4.668906385e-01f, 2.725536918e-01f,
                                      3.033641574e-02f, -3.610066338e-03f, 9.099971649e-04f,
                                      -6.184238452e-04f, 2.964146868e-04f}};
// The fourth root q of linear light in 0.0031308..1 to the encoded value.
inline constexpr double kQuarterStart = 0.2365450320046059;
inline constexpr Curve<7> kEncode = {static_cast<float>((1.0 + kQuarterStart) / 2.0),
                                     static_cast<float>(2.0 / (1.0 - kQuarterStart)),
                                     {4.183899443e-01f, 4.871176182e-01f, 1.002556593e-01f,
                                      -6.812332791e-03f, 1.387697313e-03f, -5.287540371e-04f,
                                      1.910060662e-04f}};

} // namespace IR::Simd::transfer
#endif

#if defined(IR_TRANSFER_CURVES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef IR_TRANSFER_CURVES_INL_H_
#undef IR_TRANSFER_CURVES_INL_H_
#else
#define IR_TRANSFER_CURVES_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace IR::Simd::HWY_NAMESPACE
{
namespace transfer
{

namespace hn = hwy::HWY_NAMESPACE;

template <class D, int kTerms>
HWY_INLINE hn::Vec<D> Evaluate(D inD, const Simd::transfer::Curve<kTerms>& inCurve, hn::Vec<D> inX)
{
    const auto t = hn::Mul(hn::Sub(inX, hn::Set(inD, inCurve.mid)), hn::Set(inD, inCurve.scale));
    auto p = hn::Set(inD, inCurve.terms[kTerms - 1]);
    for (int k = kTerms - 2; k >= 0; --k)
        p = hn::MulAdd(p, t, hn::Set(inD, inCurve.terms[k]));
    return p;
}

// Encoded values in 0..1 to linear light, and back.
template <class D>
HWY_INLINE hn::Vec<D> ToLinear(D inD, hn::Vec<D> inX)
{
    return hn::IfThenElse(hn::Le(inX, hn::Set(inD, Simd::transfer::kDecodeLinearEnd)),
                          hn::Mul(inX, hn::Set(inD, 1.0f / 12.92f)),
                          Evaluate(inD, Simd::transfer::kDecode, inX));
}

template <class D>
HWY_INLINE hn::Vec<D> ToEncoded(D inD, hn::Vec<D> inL)
{
    return hn::IfThenElse(hn::Le(inL, hn::Set(inD, Simd::transfer::kEncodeLinearEnd)),
                          hn::Mul(inL, hn::Set(inD, 12.92f)),
                          Evaluate(inD, Simd::transfer::kEncode, hn::Sqrt(hn::Sqrt(inL))));
}

} // namespace transfer
} // namespace IR::Simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
