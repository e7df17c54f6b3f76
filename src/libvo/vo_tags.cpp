// vo_tags_write: the tag editor of vo -tag behind the C interface. Every
// failure becomes a status and a message; nothing is thrown across it.
#include <algorithm>
#include <cstring>
#include <string>

#include "codec/tag_writer.h"
#include "libvo/api_support.h"

namespace {

// The text is cut to fit and always ends in a zero: a buffer of 8 gets at most 7 bytes of the
// message. A null buffer or a size of 0 means that no message is wanted.
void copyMessage(const std::string& message, char* error, size_t size) {
    if (!error || size == 0) return;
    const size_t n = std::min(message.size(), size - 1);
    std::memcpy(error, message.data(), n);
    error[n] = '\0';
}

}  // namespace

// Every change is checked before the file is touched, so one bad field among several leaves all of
// them unwritten.
vo_status vo_tags_write(const char* file_name, const char* const* keys, const char* const* values,
                        size_t count, char* error, size_t error_size) {
    vo::api::HandleState state;
    // Every return goes through here. Success writes an empty message, so the buffer never keeps
    // an old one.
    const auto finish = [&](vo_status status) {
        copyMessage(status == VO_OK ? std::string() : state.message, error, error_size);
        return status;
    };
    if (!file_name) return finish(state.fail(VO_ERR_ARGUMENT, "Error - no file name given."));
    // Null keys are accepted with a count of 0, and the writer then gets an empty list.
    if (count > 0 && !keys)
        return finish(state.fail(VO_ERR_ARGUMENT, "Error - no field names given."));
    vo::TagChanges changes;
    for (size_t i = 0; i < count; ++i) {
        if (!keys[i]) return finish(state.fail(VO_ERR_ARGUMENT, "Error - a field name is NULL."));
        // A missing values array and a null entry both stand for an empty value.
        const std::string value = values && values[i] ? values[i] : "";
        const std::string problem = vo::tagChangeProblem(keys[i], value);
        if (!problem.empty())
            return finish(state.fail(VO_ERR_ARGUMENT, "Error - tag field " + std::string(keys[i]) +
                                                          ": " + problem + "."));
        changes.emplace_back(keys[i], value);
    }
    return finish(vo::api::guarded(state, VO_ERR_IO, [&] {
        vo::writeTags(file_name, changes);
        return VO_OK;
    }));
}

vo_status vo_tags_write_w(const wchar_t* file_name, const char* const* keys,
                          const char* const* values, size_t count, char* error, size_t error_size) {
    std::string name;
    // There is no handle state yet, so the message is copied directly. A null name goes on to be
    // refused below.
    if (file_name && !vo::api::wideNameToUtf8(file_name, name)) {
        copyMessage("Error - the file name is not Unicode text.", error, error_size);
        return VO_ERR_ARGUMENT;
    }
    return vo_tags_write(file_name ? name.c_str() : nullptr, keys, values, count, error,
                         error_size);
}
