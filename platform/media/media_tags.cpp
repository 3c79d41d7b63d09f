/*
 * Pulls text tags out of a media file through FFmpeg's demuxer, without decoding any sound. Both
 * readers open the file, look names up with Find, which returns copies in Windows-1252, and close
 * the file again, so nothing stays open between calls.
 */
#include "platform/media/media_tags.h"

#include "platform/core/codepage.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace platform {

namespace {

// An empty value counts as missing, so the search goes on to the stream's dictionary. Either
// dictionary may be null: av_dict_get then finds nothing.
std::string Find(const AVDictionary* container, const AVDictionary* stream, const char* key) {
    for (const AVDictionary* d : {container, stream}) {
        if (const AVDictionaryEntry* e = av_dict_get(d, key, nullptr, 0);
            e && e->value && *e->value)
            return Cp1252FromUtf8(e->value);
    }
    return {};
}

} // namespace

bool ReadMediaTags(const std::string& path, MediaTags* tags) {
    *tags = {};
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, Utf8FromCp1252(path).c_str(), nullptr, nullptr) < 0)
        return false;
    // Stays null when there is no audio stream. It points into format, so the lookups must come
    // before the close.
    const AVDictionary* stream = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream = format->streams[i]->metadata;
            break;
        }
    tags->title = Find(format->metadata, stream, "title");
    tags->artist = Find(format->metadata, stream, "artist");
    tags->album = Find(format->metadata, stream, "album");
    avformat_close_input(&format);
    return !tags->empty();
}

bool ReadMediaComment(const std::string& path, std::string* comment) {
    comment->clear();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, Utf8FromCp1252(path).c_str(), nullptr, nullptr) < 0)
        return false;
    *comment = Find(format->metadata, nullptr, "comment");
    avformat_close_input(&format);
    return !comment->empty();
}

} // namespace platform
