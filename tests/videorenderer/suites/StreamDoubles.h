#pragma once

// Clip and stream objects of the plug-in support library as a test needs
// them: a stream of bounds (2, 1, 12, 6) without a source that reports a
// chosen field type and, given a cutlist provider, also serves as that
// provider (the provider answers its interfaces); and a clip without media
// over such a stream.

#include "BE/CutlistProvider.h"
#include "PluginSupport/ClipSuiteObjects.h"
#include "QRT/Allocated.h"

#include <utility>
#include <vector>

namespace vrtest
{

class ProviderStream : public QRT::Implements<ML::ISuiteVideoStream>
{
public:
    explicit ProviderStream(
        QRT::InterfaceRef<BE::ICutlistProvider> inProvider,
        mvxmediatypes::FieldType inFieldType = mvxmediatypes::kFieldType_Progressive)
        : mProvider(std::move(inProvider))
        , mFieldType(inFieldType)
    {
    }
    QRT::Result QueryInterface(const QRT::Guid& inIID, void** outInterface) noexcept override
    {
        if (Implements::QueryInterface(inIID, outInterface) == QRT::kResult_Success || !mProvider)
            return *outInterface ? QRT::kResult_Success : QRT::kResult_NoInterface;
        return mProvider->QueryInterface(inIID, outInterface);
    }
    QRT::InterfaceRef<BE::Deprecated::IVideoSource> GetVideoSource() const override { return {}; }
    std::vector<mvxmediatypes::PixelFormat> GetPixelFormats() const override { return {}; }
    std::vector<mvxmediatypes::PixelFormat> GetDrawPixelFormats() const override { return {}; }
    std::vector<QRT::ParamRect> GetFrameSizes(mvxmediatypes::PixelFormat) const override
    {
        return {};
    }
    QRT::ParamRect GetBounds() const override { return QRT::ParamRect(2, 1, 12, 6); }
    mvxmediatypes::FieldType GetFieldType() const override { return mFieldType; }
    bool IsProgressive() const override
    {
        return mFieldType == mvxmediatypes::kFieldType_Progressive;
    }
    bool IsPending() const override { return false; }

private:
    const QRT::InterfaceRef<BE::ICutlistProvider> mProvider;
    const mvxmediatypes::FieldType mFieldType;
};

class StreamClip : public QRT::Implements<ML::IClipSuiteObject>
{
public:
    explicit StreamClip(QRT::InterfaceRef<ML::ISuiteVideoStream> inStream)
        : mStream(std::move(inStream))
    {
    }
    QRT::InterfaceRef<BE::ISequenceMedia> GetMedia() const override { return {}; }
    BE::PulldownSettings GetPulldown() const override { return {}; }
    QRT::InterfaceRef<ML::ISuiteVideoStream> GetVideoStream() const override { return mStream; }
    bool GetDeliveredRequest(const BE::VideoFrameRequest&, BE::VideoFrameRequest&) const override
    {
        return false;
    }

private:
    const QRT::InterfaceRef<ML::ISuiteVideoStream> mStream;
};

} // namespace vrtest
