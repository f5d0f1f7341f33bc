#pragma once

#include <media/video_view.h>

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace nidora {

// The media engine's video item as the screens' `VideoView` (the engine itself knows no QML).
struct VideoViewType
{
    Q_GADGET
    QML_FOREIGN(nidora::media::VideoView)
    QML_NAMED_ELEMENT(VideoView)
};

} // namespace nidora
