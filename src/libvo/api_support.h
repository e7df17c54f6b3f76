// What the decoder and encoder handles share: turning the kinds of the
// codec's errors into status codes, and running a call so that no exception ever
// leaves the C interface.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "common/error.h"
#include "vo/vo.h"

namespace vo::api {

// The status that a codec error's kind stands for. Errors that name no
// particular cause get fallback.
vo_status statusFor(const Error& error, vo_status fallback);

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
