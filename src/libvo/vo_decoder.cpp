// The decoder handle of the C interface: a CompressedFile over a named file or
// the caller's callbacks, a one-frame buffer that reads of any size are served
// from, seeking by restarting at a segment start and dropping samples, and the
// CRC of the samples handed out in order.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/compressed_file.h"
#include "codec/damage_report.h"
#include "codec/file_report.h"
#include "codec/file_tags.h"
#include "codec/format_version.h"
#include "codec/vo_format.h"
#include "common/byte_order.h"
#include "common/error.h"
#include "io/input_source.h"
#include "io/wav_file.h"
#include "io/wav_format.h"
#include "libvo/api_support.h"
#include "libvo/sample_scale.h"
#include "vo/vo.h"

namespace vo::api {

namespace {

void copyField(char* to, const char* from, size_t size) {
    std::memcpy(to, from, size);
    to[size - 1] = '\0';
}

}  // namespace

}  // namespace vo::api

using vo::api::guarded;

struct vo_decoder {
    vo::api::HandleState state;
    std::unique_ptr<vo::api::CallbackSource> source;  // declared first: the file reads it
    std::unique_ptr<vo::CompressedFile> file;
    bool sourceSeeks = false;
    std::string wavHeader;
    std::string fixedWavHeader;  // with sizes that match the samples (set_fix_sizes)
    bool fixSizes = false;
    std::string trailer;
    bool haveTrailer = false;
    vo::FileTags tags;
    // The fields of every tag source, as vo_decoder_tag_entry lists them.
    struct TagEntry {
        const std::string* source;
        const char* key;
        const std::string* value;
    };
    std::vector<TagEntry> tagEntries;

    // The decoded frame `current` (-1: none, the next read starts at frame 0)
    // and where in it the next sample comes from.
    std::vector<int16_t> frame;
    // The same for samples of 3- and 4-byte containers, which use this one.
    std::vector<int32_t> wideFrame;
    int32_t current = -1;
    size_t offset = 0;
    int64_t position = 0;
    // Set when the stream was moved under the coder (the trailer was read):
    // the next read repositions to `position` first.
    bool reposition = false;

    // CRC of the samples handed out in order from sample 0.
    uint32_t crc = 0xFFFFFFFF;
    bool crcInOrder = true;

    // Damaged coded data: the frame being decoded when it showed, its
    // message (repeated by reads until the damage is skipped or a seek
    // moves away), its cause as vo -salvage words it, and whether samples
    // were skipped since sample 0.
    int32_t decoding = 0;
    bool damagePending = false;
    int32_t damagedFrame = 0;
    std::string damageMessage;
    std::string damageCause;
    bool skippedDamage = false;
    // The file is cut short inside its trailer: the error for every ask.
    std::string trailerCut;

    bool isOpen() const { return file != nullptr; }
    int64_t total() const { return file->totalSamples; }

    vo_status opened(std::unique_ptr<vo::CompressedFile> opening) {
        file = std::move(opening);
        vo::pcmLayoutProblem(file->formatChunks, layout);
        // Both forms, so that a header handed out stays valid whichever is
        // asked for later.
        wavHeader =
            vo::restoredWavHeader(file->riffHeader, file->formatChunks, file->totalSamples, false);
        fixedWavHeader =
            vo::restoredWavHeader(file->riffHeader, file->formatChunks, file->totalSamples, true);
        readTags();
        return VO_OK;
    }

    // Nothing is decoded yet, so the trailer's INFO chunks may be read here
    // when the source seeks. A trailer that cannot be read leaves them out:
    // the samples may still be whole.
    void readTags() {
        try {
            tags = vo::compressedFileTags(*file, sourceSeeks);
            reposition = sourceSeeks;
        } catch (const vo::Error&) {
            tags = vo::compressedFileTags(*file, false);
        }
        for (const vo::TagSource& s : tags.sources) {
            for (const char* key : vo::tagFieldNames)
                if (const std::string* value = vo::tagField(s.text, key); !value->empty())
                    tagEntries.push_back({&s.kind, key, value});
            for (const auto& [description, text] : s.text.user)
                tagEntries.push_back({&s.kind, description.c_str(), &text});
        }
    }

    // Decodes frames until `k` is in the buffer. From a restart frame, or
    // continuing the open segment (the next frame of the sequence).
    void decodeUpTo(int32_t k, int32_t from) {
        for (int32_t f = from; f <= k; ++f) {
            decoding = f;
            decodeFrame(f);
            current = f;
        }
    }

    // Moves to target; keepCrc holds the CRC state (used after a trailer
    // read, which does not change what was handed out).
    void moveTo(int64_t target, bool keepCrc) {
        const int32_t perFrame = file->frameLength;
        const int64_t end = total();
        if (!keepCrc) {
            if (target == 0) {
                crc = 0xFFFFFFFF;
                crcInOrder = true;
                skippedDamage = false;
            } else if (target != position) {
                crcInOrder = false;
            }
        }
        if (reposition) {
            // The stream was moved under the open segment, which therefore
            // cannot go on: decoding restarts at a segment start.
            reposition = false;
            current = -1;
        }
        if (target >= end) {
            // Nothing to decode; a read at the end needs no frame.
            frame.clear();
            wideFrame.clear();
            current = -1;
            offset = 0;
            position = end;
            return;
        }
        const int32_t k = static_cast<int32_t>(target / perFrame);
        const int32_t restart =
            file->seekable ? k / vo::framesPerSegment * vo::framesPerSegment : 0;
        if (current >= 0 && k == current) {
            // The frame is in the buffer already, also when moving back in it.
        } else if (current >= 0 && target >= position && restart <= current && k > current) {
            // Forward within the open segment: keep decoding in order.
            decodeUpTo(k, current + 1);
        } else {
            current = -1;
            decodeUpTo(k, restart);
        }
        offset = static_cast<size_t>(target - int64_t{k} * perFrame);
        position = target;
    }

    // The samples' layout, from the stored header (which the file's opening
    // has checked).
    vo::PcmLayout layout;

    // Frame k into frame, as the values of the samples' valid bits: the
    // coded values of an 8-bit file are (u - 128) * 256.
    void decodeFrame(int32_t k) {
        if (wide()) {
            file->decodeFrame(wideFrame, k);
            return;
        }
        file->decodeFrame(frame, k);
        if (file->sampleWidth == 1)
            for (int16_t& v : frame) v = static_cast<int16_t>(v >> 8);
    }
    bool wide() const { return file->sampleWidth > 2; }
    size_t frameSize() const { return wide() ? wideFrame.size() : frame.size(); }

    void updateCrc(const int32_t* from, size_t n) {
        crcBytes.resize(n * static_cast<size_t>(file->sampleWidth));
        vo::storeLayoutSamples(crcBytes.data(), from, n, file->pcm);
        vo::updateCrc(crc, crcBytes.data(), crcBytes.size());
    }

    // The CRC over the file's bytes of n samples of frame.
    void updateCrc(const int16_t* from, size_t n) {
        if (file->sampleWidth == 2) {
            vo::updateSampleCrc(crc, from, n);
            return;
        }
        crcBytes.resize(n);
        for (size_t i = 0; i < n; ++i) crcBytes[i] = static_cast<uint8_t>(from[i] + 128);
        vo::updateCrc(crc, crcBytes.data(), n);
    }
    std::vector<uint8_t> crcBytes;

    // Hands out up to max samples: emit(from, n, at) takes n decoded samples
    // to the caller's buffer at sample index at.
    template <typename Emit>
    vo_status read(size_t max, size_t* got, Emit emit) {
        *got = 0;
        if (reposition) moveTo(position, true);
        const int64_t end = total();
        size_t done = 0;
        while (done < max && position < end) {
            if (current < 0 || offset == frameSize()) {
                decoding = current + 1;
                decodeFrame(current + 1);
                current += 1;
                offset = 0;
            }
            const size_t n = std::min(max - done, frameSize() - offset);
            if (wide()) {
                const int32_t* from = wideFrame.data() + offset;
                emit(from, n, done);
                if (crcInOrder) updateCrc(from, n);
            } else {
                const int16_t* from = frame.data() + offset;
                emit(from, n, done);
                if (crcInOrder) updateCrc(from, n);
            }
            offset += n;
            done += n;
            position += static_cast<int64_t>(n);
            *got = done;
        }
        return VO_OK;
    }

    // The frame `decoding` failed: nothing of its segment is buffered any
    // more, and reads wait for the damage to be skipped.
    void damaged(const std::string& message) {
        damagePending = true;
        damagedFrame = decoding;
        damageMessage = message;
        const bool segments = file->seekable && file->format().hasTrailerOffset;
        damageCause =
            vo::damageCauseText(file->damageCause(segments ? decoding / vo::framesPerSegment : 0));
        frame.clear();
        wideFrame.clear();
        current = -1;
        offset = 0;
    }

    // Gives up the damaged segment: reads go on at the next segment start
    // (the end of a file that has none), which is decoded by the next read.
    vo_damage skipDamage() {
        const int64_t perFrame = file->frameLength;
        const int64_t perSegment = perFrame * vo::framesPerSegment;
        vo_damage damage{};
        if (file->seekable && file->format().hasTrailerOffset) {
            damage.segment = damagedFrame / vo::framesPerSegment;
            damage.start = damage.segment * perSegment;
            damage.end = std::min(total(), damage.start + perSegment);
        } else {
            damage.segment = file->seekable ? damagedFrame / vo::framesPerSegment : 0;
            damage.start = damagedFrame * perFrame;
            damage.end = total();
            damage.rest_lost = 1;
        }
        damage.skipped = std::max<int64_t>(damage.end - position, 0);
        damagePending = false;
        skippedDamage = true;
        position = std::max(position, damage.end);
        reposition = position < total();
        return damage;
    }
};

namespace {

// Runs a decoding call: damaged coded data (VO_ERR_CORRUPT) leaves the
// handle usable, to go on with vo_decoder_skip_damage or a seek; every
// other failure breaks it.
template <typename Body>
vo_status decodeGuarded(vo_decoder* d, Body body) {
    return guarded(d->state, VO_ERR_CORRUPT, [&] {
        if (d->damagePending) return d->state.fail(VO_ERR_CORRUPT, d->damageMessage);
        try {
            return body();
        } catch (const vo::Error& e) {
            if (vo::api::statusFor(e, VO_ERR_CORRUPT) != VO_ERR_CORRUPT) throw;
            // Worded as vo words it: the file, the damaged segment and its
            // times, or that the stream is cut short.
            d->damaged(vo::decodingFailure(*d->file, d->decoding, e.what(), d->file->name));
            return d->state.fail(VO_ERR_CORRUPT, d->damageMessage);
        }
    });
}

vo_status notOpen(vo_decoder* d) {
    return d->state.fail(VO_ERR_STATE, "Error - the decoder has no stream open.");
}

}  // namespace

extern "C" {

vo_decoder* vo_decoder_create(void) {
    try {
        return new vo_decoder();
    } catch (...) {
        return nullptr;
    }
}

void vo_decoder_destroy(vo_decoder* decoder) { delete decoder; }

vo_status vo_decoder_open_file(vo_decoder* decoder, const char* file_name) {
    if (!decoder) return VO_ERR_ARGUMENT;
    if (decoder->isOpen() || decoder->state.broken != VO_OK)
        return decoder->state.fail(VO_ERR_STATE,
                                   "Error - the decoder has already opened a stream.");
    if (!file_name || !*file_name)
        return decoder->state.fail(VO_ERR_ARGUMENT, "Error - no file name given.");
    return guarded(decoder->state, VO_ERR_CORRUPT, [&] {
        decoder->sourceSeeks = true;
        return decoder->opened(std::make_unique<vo::CompressedFile>(file_name));
    });
}

vo_status vo_decoder_open_file_w(vo_decoder* decoder, const wchar_t* file_name) {
    if (!decoder) return VO_ERR_ARGUMENT;
    std::string name;
    if (file_name && !vo::api::wideNameToUtf8(file_name, name))
        return decoder->state.fail(VO_ERR_ARGUMENT, "Error - the file name is not Unicode text.");
    return vo_decoder_open_file(decoder, file_name ? name.c_str() : nullptr);
}

vo_status vo_decoder_open_callbacks(vo_decoder* decoder, const vo_read_callbacks* callbacks,
                                    void* user, const char* display_name) {
    if (!decoder) return VO_ERR_ARGUMENT;
    if (decoder->isOpen() || decoder->state.broken != VO_OK)
        return decoder->state.fail(VO_ERR_STATE,
                                   "Error - the decoder has already opened a stream.");
    if (!callbacks || !callbacks->read)
        return decoder->state.fail(VO_ERR_ARGUMENT, "Error - no read callback given.");
    return guarded(decoder->state, VO_ERR_CORRUPT, [&] {
        const std::string name = display_name && *display_name ? display_name : "stream";
        decoder->source = std::make_unique<vo::api::CallbackSource>(*callbacks, user, name);
        decoder->sourceSeeks = decoder->source->canSeek();
        return decoder->opened(std::make_unique<vo::CompressedFile>(*decoder->source, name));
    });
}

vo_status vo_decoder_info(const vo_decoder* decoder, vo_stream_info* info) {
    if (!decoder || !info) return VO_ERR_ARGUMENT;
    if (!decoder->isOpen())
        return decoder->state.broken != VO_OK ? decoder->state.broken : VO_ERR_STATE;
    const vo::CompressedFile& f = *decoder->file;
    std::memset(info, 0, sizeof *info);
    info->channels = f.channels;
    info->sample_rate = f.sampleRate;
    info->bits_per_sample = vo::bitsPerSample(f.formatChunks);
    info->total_samples = f.totalSamples;
    info->version = f.version;
    info->has_seek_table = f.seekable ? 1 : 0;
    info->seekable = decoder->sourceSeeks ? 1 : 0;
    info->stored_crc = f.storedCrc;
    vo_tag& tag = info->tag;
    const vo::Id3Tag record = vo::mergedRecord(f, decoder->tags);
    if (record.hasTag) {
        tag.has_tag = 1;
        vo::api::copyField(tag.title, record.title, sizeof tag.title);
        vo::api::copyField(tag.artist, record.artist, sizeof tag.artist);
        vo::api::copyField(tag.album, record.album, sizeof tag.album);
        vo::api::copyField(tag.year, record.year, sizeof tag.year);
        vo::api::copyField(tag.comment, record.comment, sizeof tag.comment);
        vo::api::copyField(tag.track, record.track, sizeof tag.track);
        tag.genre = record.genre;
        // An ID3v2 or INFO genre may be a name the table does not have.
        const std::string& genre = decoder->tags.merged.genre;
        std::snprintf(tag.genre_name, sizeof tag.genre_name, "%s",
                      genre.empty() ? vo::genreName(record.genre).c_str() : genre.c_str());
    }
    return VO_OK;
}

const char* vo_decoder_tag_field(const vo_decoder* decoder, const char* key) {
    if (!decoder || !key || !decoder->isOpen()) return nullptr;
    if (const std::string* field = vo::tagField(decoder->tags.merged, key)) return field->c_str();
    for (const auto& [description, text] : decoder->tags.merged.user)
        if (vo::sameFieldName(description, key)) return text.c_str();
    return nullptr;
}

int vo_decoder_tag_entry(const vo_decoder* decoder, size_t index, const char** source,
                         const char** key, const char** value) {
    if (!decoder || !decoder->isOpen() || index >= decoder->tagEntries.size()) return 0;
    const auto& e = decoder->tagEntries[index];
    if (source) *source = e.source->c_str();
    if (key) *key = e.key;
    if (value) *value = e.value->c_str();
    return 1;
}

vo_status vo_decoder_format_chunks(const vo_decoder* decoder, const uint8_t** data, size_t* size) {
    if (!decoder || !data || !size) return VO_ERR_ARGUMENT;
    if (!decoder->isOpen()) return VO_ERR_STATE;
    *data = reinterpret_cast<const uint8_t*>(decoder->file->formatChunks.data());
    *size = decoder->file->formatChunks.size();
    return VO_OK;
}

vo_status vo_decoder_wav_header(const vo_decoder* decoder, const uint8_t** data, size_t* size) {
    if (!decoder || !data || !size) return VO_ERR_ARGUMENT;
    if (!decoder->isOpen()) return VO_ERR_STATE;
    const std::string& header = decoder->fixSizes ? decoder->fixedWavHeader : decoder->wavHeader;
    *data = reinterpret_cast<const uint8_t*>(header.data());
    *size = header.size();
    return VO_OK;
}

vo_status vo_decoder_set_fix_sizes(vo_decoder* decoder, int fix_sizes) {
    if (!decoder || (fix_sizes != 0 && fix_sizes != 1)) return VO_ERR_ARGUMENT;
    decoder->fixSizes = fix_sizes == 1;
    return VO_OK;
}

vo_status vo_decoder_trailer(vo_decoder* decoder, const uint8_t** data, size_t* size) {
    if (!decoder || !data || !size) return VO_ERR_ARGUMENT;
    if (!decoder->isOpen())
        return decoder->state.broken != VO_OK ? decoder->state.broken : notOpen(decoder);
    return guarded(decoder->state, VO_ERR_CORRUPT, [&] {
        if (!decoder->trailerCut.empty())
            return decoder->state.fail(VO_ERR_CORRUPT, decoder->trailerCut);
        if (!decoder->haveTrailer) {
            if (!decoder->sourceSeeks && decoder->position < decoder->total())
                return decoder->state.fail(
                    VO_ERR_NOT_SEEKABLE,
                    "Error - the trailer of a stream that cannot seek follows its last sample.");
            decoder->trailer = decoder->file->readTrailer();
            // The read moved the stream away from the open segment.
            if (decoder->sourceSeeks && decoder->current >= 0) decoder->reposition = true;
            // A file cut short inside its trailer, as vo reports it.
            const vo::CompressedFile& f = *decoder->file;
            const int64_t missing = f.trailerMissingBytes(f.trailerSize());
            if (missing > 0) {
                decoder->trailer.clear();
                decoder->trailerCut = vo::trailerCutMessage(f.name, missing);
                return decoder->state.fail(VO_ERR_CORRUPT, decoder->trailerCut);
            }
            decoder->haveTrailer = true;
        }
        *data = reinterpret_cast<const uint8_t*>(decoder->trailer.data());
        *size = decoder->trailer.size();
        return VO_OK;
    });
}

}  // extern "C"

namespace {

using vo::api::SampleScale;

SampleScale scaleOf(const vo_decoder* d) { return SampleScale::of(d->layout); }

template <typename Emit>
vo_status readSamples(vo_decoder* decoder, const void* buffer, size_t max_samples,
                      size_t* samples_read, Emit emit) {
    if (!decoder || !samples_read || (!buffer && max_samples > 0)) return VO_ERR_ARGUMENT;
    *samples_read = 0;
    if (!decoder->isOpen())
        return decoder->state.broken != VO_OK ? decoder->state.broken : notOpen(decoder);
    return decodeGuarded(decoder, [&] { return decoder->read(max_samples, samples_read, emit); });
}

}  // namespace

extern "C" {

vo_status vo_decoder_read(vo_decoder* decoder, int16_t* buffer, size_t max_samples,
                          size_t* samples_read) {
    if (decoder && decoder->isOpen() && decoder->layout.containerBytes == 2)
        return readSamples(decoder, buffer, max_samples, samples_read,
                           [buffer](const auto* from, size_t n, size_t at) {
                               for (size_t i = 0; i < n; ++i)
                                   buffer[at + i] = static_cast<int16_t>(from[i]);
                           });
    const SampleScale scale = decoder ? scaleOf(decoder) : SampleScale{};
    return readSamples(decoder, buffer, max_samples, samples_read,
                       [buffer, scale](const auto* from, size_t n, size_t at) {
                           for (size_t i = 0; i < n; ++i) buffer[at + i] = scale.to16(from[i]);
                       });
}

vo_status vo_decoder_read_int32(vo_decoder* decoder, int32_t* buffer, size_t max_samples,
                                size_t* samples_read) {
    const SampleScale scale = decoder ? scaleOf(decoder) : SampleScale{};
    return readSamples(decoder, buffer, max_samples, samples_read,
                       [buffer, scale](const auto* from, size_t n, size_t at) {
                           for (size_t i = 0; i < n; ++i) buffer[at + i] = scale.to32(from[i]);
                       });
}

vo_status vo_decoder_read_float(vo_decoder* decoder, float* buffer, size_t max_samples,
                                size_t* samples_read) {
    const SampleScale scale = decoder ? scaleOf(decoder) : SampleScale{};
    return readSamples(decoder, buffer, max_samples, samples_read,
                       [buffer, scale](const auto* from, size_t n, size_t at) {
                           for (size_t i = 0; i < n; ++i) buffer[at + i] = scale.toFloat(from[i]);
                       });
}

vo_status vo_decoder_read_bytes(vo_decoder* decoder, void* buffer, size_t max_samples,
                                size_t* samples_read) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const size_t width = decoder ? static_cast<size_t>(decoder->layout.containerBytes) : 0;
    const SampleScale scale = decoder ? scaleOf(decoder) : SampleScale{};
    return readSamples(decoder, buffer, max_samples, samples_read,
                       [out, width, scale](const auto* from, size_t n, size_t at) {
                           uint8_t* p = out + at * width;
                           for (size_t i = 0; i < n; ++i) p = scale.toBytes(from[i], p);
                       });
}

int vo_decoder_channels(const vo_decoder* decoder) {
    return decoder && decoder->isOpen() ? decoder->layout.channels : 0;
}

int vo_decoder_bits_per_sample(const vo_decoder* decoder) {
    return decoder && decoder->isOpen() ? decoder->layout.containerBits() : 0;
}

int vo_decoder_valid_bits(const vo_decoder* decoder) {
    return decoder && decoder->isOpen() ? decoder->layout.validBits : 0;
}

uint32_t vo_decoder_channel_mask(const vo_decoder* decoder) {
    return decoder && decoder->isOpen() ? decoder->layout.channelMask : 0;
}

vo_status vo_decoder_seek(vo_decoder* decoder, int64_t sample) {
    if (!decoder) return VO_ERR_ARGUMENT;
    if (!decoder->isOpen())
        return decoder->state.broken != VO_OK ? decoder->state.broken : notOpen(decoder);
    if (decoder->state.broken != VO_OK) return decoder->state.broken;
    if (sample < 0 || sample > decoder->total())
        return decoder->state.fail(
            VO_ERR_ARGUMENT,
            "Error - seek position " + std::to_string(sample) + " is outside the stream.");
    if (!decoder->sourceSeeks && sample < decoder->position)
        return decoder->state.fail(VO_ERR_NOT_SEEKABLE,
                                   "Error - the stream cannot seek backwards.");
    if (!decoder->sourceSeeks && decoder->haveTrailer && sample < decoder->total())
        return decoder->state.fail(VO_ERR_NOT_SEEKABLE,
                                   "Error - the stream has been read to its end.");
    // A seek goes on past damage: the damaged segment is left behind.
    decoder->damagePending = false;
    return decodeGuarded(decoder, [&] {
        try {
            decoder->moveTo(sample, false);
        } catch (const vo::Error&) {
            // Damage before the asked sample: the skip counts from there.
            decoder->position = sample;
            throw;
        }
        return VO_OK;
    });
}

vo_status vo_decoder_skip_damage(vo_decoder* decoder, vo_damage* damage) {
    if (!decoder) return VO_ERR_ARGUMENT;
    if (!decoder->isOpen())
        return decoder->state.broken != VO_OK ? decoder->state.broken : notOpen(decoder);
    if (decoder->state.broken != VO_OK) return decoder->state.broken;
    if (!decoder->damagePending)
        return decoder->state.fail(VO_ERR_STATE, "Error - no damaged segment to skip.");
    const vo_damage skipped = decoder->skipDamage();
    if (damage) *damage = skipped;
    return VO_OK;
}

vo_status vo_decoder_position(const vo_decoder* decoder, int64_t* sample) {
    if (!decoder || !sample) return VO_ERR_ARGUMENT;
    if (!decoder->isOpen()) return VO_ERR_STATE;
    *sample = decoder->position;
    return VO_OK;
}

vo_status vo_decoder_check_crc(vo_decoder* decoder) {
    if (!decoder) return VO_ERR_ARGUMENT;
    if (!decoder->isOpen())
        return decoder->state.broken != VO_OK ? decoder->state.broken : notOpen(decoder);
    if (decoder->state.broken != VO_OK) return decoder->state.broken;
    if (!decoder->crcInOrder || decoder->position < decoder->total())
        return decoder->state.fail(VO_ERR_STATE,
                                   "Error - the CRC is known once every sample has been read "
                                   "in order.");
    if (decoder->skippedDamage || decoder->crc != decoder->file->storedCrc)
        return decoder->state.fail(VO_ERR_CRC, "Warning: CRC check failed!");
    return VO_OK;
}

const char* vo_decoder_damage_cause(const vo_decoder* decoder) {
    if (!decoder || !decoder->isOpen()) return "";
    return decoder->damageCause.c_str();
}

const char* vo_decoder_error(const vo_decoder* decoder) {
    if (!decoder) return "Error - out of memory.";
    return decoder->state.message.c_str();
}

}  // extern "C"
