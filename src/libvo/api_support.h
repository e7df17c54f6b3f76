// What the decoder and encoder handles share: turning the kinds of the
// codec's errors into status codes, and running a call so that no exception ever
// leaves the C interface.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "common/error.h"
#include "io/input_source.h"
#include "vo/vo.h"

namespace vo::api {

// The status that a codec error's kind stands for. Errors that name no
// particular cause get fallback.
vo_status statusFor(const Error& error, vo_status fallback);

// A wide file name (UTF-16 where wchar_t has 16 bits, UTF-32 otherwise) as
// UTF-8. False for a value that is no character.
bool wideNameToUtf8(const wchar_t* name, std::string& out);

// The caller's read callbacks as the codec's byte source. Failures of the
// callbacks are failures of the caller's I/O (ErrorKind::io).
class CallbackSource : public InputSource {
  public:
    CallbackSource(const vo_read_callbacks& callbacks, void* user, std::string name)
        : callbacks_(callbacks), user_(user), name_(std::move(name)) {}

    size_t read(void* buffer, size_t n) override {
        const int64_t got = callbacks_.read(user_, buffer, n);
        if (got < 0 || static_cast<uint64_t>(got) > n)
            throw Error(ErrorKind::io,
                        "Error - cannot read " + name_ + ": the read callback failed.");
        return static_cast<size_t>(got);
    }
    bool canSeek() const override { return callbacks_.seek && callbacks_.tell; }
    // The reader seeks only to offsets inside the stream (checked against
    // its size), so a seek or tell callback that fails is a failure of the
    // caller's I/O, not damage of the stream.
    bool seek(int64_t offset, Whence whence) override {
        if (callbacks_.seek(user_, offset, whence == Whence::start ? VO_SEEK_SET : VO_SEEK_END) !=
            0)
            throw Error(ErrorKind::io,
                        "Error - cannot seek in " + name_ + ": the seek callback failed.");
        return true;
    }
    int64_t tell() override {
        const int64_t at = callbacks_.tell(user_);
        if (at < 0)
            throw Error(ErrorKind::io, "Error - cannot tell the position in " + name_ +
                                           ": the tell callback failed.");
        return at;
    }

  private:
    vo_read_callbacks callbacks_;
    void* user_;
    std::string name_;
};

// Every handle keeps its latest failure; a broken handle keeps failing with
// the status that broke it.
struct HandleState {
    std::string message;
    vo_status broken = VO_OK;

    vo_status fail(vo_status status, const std::string& text) {
        message = text;
        return status;
    }
    vo_status breakWith(vo_status status, const std::string& text) {
        broken = status;
        return fail(status, text);
    }
};

// Runs body (returning vo_status). An Error or any other exception breaks the
// handle with the matching status and its message.
template <typename Body>
vo_status guarded(HandleState& state, vo_status fallback, Body body) {
    if (state.broken != VO_OK) return state.broken;
    try {
        return body();
    } catch (const Error& e) {
        return state.breakWith(statusFor(e, fallback), e.what());
    } catch (const std::bad_alloc&) {
        return state.breakWith(VO_ERR_MEMORY, "Error - out of memory.");
    } catch (const std::exception& e) {
        return state.breakWith(VO_ERR_INTERNAL, std::string("Error - ") + e.what());
    } catch (...) {
        return state.breakWith(VO_ERR_INTERNAL, "Error - unknown failure.");
    }
}

}  // namespace vo::api
