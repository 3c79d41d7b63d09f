/*
 * Keeps the current video export in one unowned pointer that is never null, so callers need no
 * check.
 */
#include "arranger/audio/import/video_export.h"

namespace {

VideoExport gNoVideo;
VideoExport* gVideo = &gNoVideo;

} // namespace

VideoExport* InstallVideoExport(VideoExport* video) {
    VideoExport* previous = gVideo == &gNoVideo ? nullptr : gVideo;
    gVideo = video != nullptr ? video : &gNoVideo;
    return previous;
}

VideoExport& CurrentVideoExport() {
    return *gVideo;
}
