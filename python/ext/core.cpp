// voaudio._core: libvo's decoder and encoder handles as Python objects.
//
// This layer stays thin: it owns the handles, turns every failed status into
// VoError (libvo's message and status), adapts Python file objects to libvo's
// callbacks, and lets go of the GIL for every call that codes samples, so
// threads with handles of their own decode and encode at the same time. Shapes,
// dtypes, paths and spooling live in the Python package above it.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vo/vo.h"

namespace py = pybind11;

namespace {

// A failed libvo call, raised as voaudio.VoError(message, status). cause is
// the Python exception a file object's method raised inside a callback, if
// that is what made the call fail.
struct StatusError {
    int status;
    std::string message;
    py::object cause;
};

// A Python file object seen through libvo's callbacks. Positions are counted
// from where the object stood when it was handed over, so a compressed stream
// may sit inside a larger file. The callbacks run inside libvo calls made
// without the GIL (for the encoder, possibly on one of its worker threads), so
// each takes the GIL for itself.
class FileObject {
  public:
    FileObject(py::object file, bool seekable) : file_(std::move(file)), seekable_(seekable) {
        if (seekable_) base_ = file_.attr("tell")().cast<int64_t>();
        py::object readinto = py::getattr(file_, "readinto", py::none());
        hasReadinto_ = !readinto.is_none();
    }

    ~FileObject() {
        py::gil_scoped_acquire gil;
        file_ = py::object();
        pending_ = py::object();
    }

    bool seekable() const { return seekable_; }

    // The exception a method raised since the last call, or None; cleared.
    py::object takePending() {
        py::object e = std::move(pending_);
        pending_ = py::object();
        return e;
    }

    static int64_t read(void* user, void* buffer, size_t size) {
        auto* self = static_cast<FileObject*>(user);
        py::gil_scoped_acquire gil;
        return self->guard(int64_t{-1}, [&]() -> int64_t {
            if (self->hasReadinto_) {
                py::object view = py::memoryview::from_memory(buffer, static_cast<ssize_t>(size));
                py::object got = self->file_.attr("readinto")(view);
                // None: a non-blocking stream with nothing to give, which the
                // decoder cannot wait for.
                if (got.is_none()) return -1;
                return got.cast<int64_t>();
            }
            py::object got = self->file_.attr("read")(size);
            if (got.is_none()) return -1;
            py::buffer_info info = py::buffer(got).request();
            const size_t n = static_cast<size_t>(info.size * info.itemsize);
            if (n > size) return -1;
            std::memcpy(buffer, info.ptr, n);
            return static_cast<int64_t>(n);
        });
    }

    static int seekRead(void* user, int64_t offset, int whence) {
        auto* self = static_cast<FileObject*>(user);
        py::gil_scoped_acquire gil;
        return self->guard(-1, [&] {
            if (whence == VO_SEEK_SET)
                self->file_.attr("seek")(self->base_ + offset, 0);
            else
                self->file_.attr("seek")(offset, 2);
            return 0;
        });
    }

    static int64_t tell(void* user) {
        auto* self = static_cast<FileObject*>(user);
        py::gil_scoped_acquire gil;
        return self->guard(
            int64_t{-1}, [&] { return self->file_.attr("tell")().cast<int64_t>() - self->base_; });
    }

    static int write(void* user, const void* data, size_t size) {
        auto* self = static_cast<FileObject*>(user);
        py::gil_scoped_acquire gil;
        return self->guard(-1, [&] {
            // Raw files may take fewer bytes than given: write the rest.
            const char* from = static_cast<const char*>(data);
            while (size > 0) {
                py::object view = py::memoryview::from_memory(from, static_cast<ssize_t>(size));
                py::object put = self->file_.attr("write")(view);
                const int64_t n = put.is_none() ? -1 : put.cast<int64_t>();
                if (n <= 0 || static_cast<uint64_t>(n) > size) return -1;
                from += n;
                size -= static_cast<size_t>(n);
            }
            return 0;
        });
    }

    static int seekWrite(void* user, int64_t offset) {
        auto* self = static_cast<FileObject*>(user);
        py::gil_scoped_acquire gil;
        return self->guard(-1, [&] {
            self->file_.attr("seek")(self->base_ + offset, 0);
            return 0;
        });
    }

  private:
    // Runs a method call; a Python exception is kept for the caller of the
    // libvo function and the callback reports failure.
    template <typename T, typename Body>
    T guard(T failed, Body body) {
        try {
            return body();
        } catch (py::error_already_set& e) {
            if (!pending_) pending_ = e.value();
            return failed;
        } catch (...) {
            // A method that returned the wrong kind of value; nothing may
            // leave a callback.
            return failed;
        }
    }

    py::object file_;
    bool seekable_;
    int64_t base_ = 0;
    bool hasReadinto_ = false;
    py::object pending_;
};

py::bytes toBytes(const uint8_t* data, size_t size) {
    return py::bytes(reinterpret_cast<const char*>(data), size);
}

// A contiguous buffer of 16-bit samples; writable for reading into.
bool isInt32(const py::buffer_info& info) {
    return info.itemsize == 4 &&
           (info.format == "i" || info.format == "<i" || info.format == "=i" ||
            info.format == "l" || info.format == "<l" || info.format == "=l");
}

// A C-contiguous buffer of 16-bit signed samples or, with wide, of 32-bit
// ones as well.
py::buffer_info sampleBuffer(const py::buffer& buffer, bool writable, bool wide = false) {
    py::buffer_info info = buffer.request(writable);
    const bool narrow =
        info.itemsize == 2 && (info.format == "h" || info.format == "<h" || info.format == "=h");
    if (!narrow && !(wide && isInt32(info)))
        throw py::type_error(std::string("samples must be 16-bit signed integers (format 'h')") +
                             (wide ? " or 32-bit ones (format 'i')" : "") + ", not format '" +
                             info.format + "'");
    ssize_t expected = info.itemsize;
    for (ssize_t i = info.ndim - 1; i >= 0; --i) {
        if (info.shape[i] != 1 && info.strides[i] != expected)
            throw py::value_error("the sample buffer must be C-contiguous");
        expected *= info.shape[i];
    }
    return info;
}

py::dict tagDict(const vo_tag& tag) {
    // The tag's bytes carry no character set; Latin-1 maps each byte to one
    // character, so nothing is lost.
    auto text = [](const char* s) {
        return py::reinterpret_steal<py::str>(
            PyUnicode_DecodeLatin1(s, static_cast<ssize_t>(std::strlen(s)), nullptr));
    };
    py::dict d;
    d["title"] = text(tag.title);
    d["artist"] = text(tag.artist);
    d["album"] = text(tag.album);
    d["year"] = text(tag.year);
    d["comment"] = text(tag.comment);
    d["track"] = text(tag.track);
    d["genre"] = tag.genre;
    d["genre_name"] = text(tag.genre_name);
    return d;
}

// What both handle classes share: every call runs without the GIL and under
// the handle's own lock (libvo handles take one thread at a time), and a
// failure becomes StatusError with the message read under the same lock.
template <typename Handle, void (*Destroy)(Handle*), const char* (*Message)(const Handle*)>
class Guarded {
  public:
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    ~Guarded() { release(); }

    // Frees the handle; later calls raise ValueError.
    void release() {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(mutex_);
        if (h_) Destroy(h_);
        h_ = nullptr;
    }

    bool closed() const { return h_ == nullptr; }

  protected:
    explicit Guarded(Handle* h, const char* what) : h_(h), what_(what) {
        if (!h_) throw std::bad_alloc();
    }

    template <typename Call>
    void run(Call call) {
        vo_status s = VO_OK;
        bool wasClosed = false;
        std::string message;
        {
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> lock(mutex_);
            if (!h_) {
                wasClosed = true;
            } else {
                s = call(h_);
                if (s != VO_OK) message = Message(h_);
            }
        }
        if (wasClosed) throw py::value_error(std::string("I/O operation on a closed ") + what_);
        if (s != VO_OK) {
            py::object cause = io_ ? io_->takePending() : py::object();
            throw StatusError{s, std::move(message), cause};
        }
    }

    std::unique_ptr<FileObject> io_;  // released after the handle that reads it

  private:
    Handle* h_;
    const char* what_;
    std::mutex mutex_;
};

class Decoder : public Guarded<vo_decoder, vo_decoder_destroy, vo_decoder_error> {
  public:
    static std::unique_ptr<Decoder> openFile(const std::string& path) {
        auto self = std::unique_ptr<Decoder>(new Decoder());
        self->run([&](vo_decoder* d) { return vo_decoder_open_file(d, path.c_str()); });
        return self;
    }

    static std::unique_ptr<Decoder> openStream(py::object file, bool seekable,
                                               const std::string& name) {
        auto self = std::unique_ptr<Decoder>(new Decoder());
        self->io_ = std::make_unique<FileObject>(std::move(file), seekable);
        vo_read_callbacks callbacks{};
        callbacks.read = &FileObject::read;
        if (seekable) {
            callbacks.seek = &FileObject::seekRead;
            callbacks.tell = &FileObject::tell;
        }
        FileObject* user = self->io_.get();
        self->run([&](vo_decoder* d) {
            return vo_decoder_open_callbacks(d, &callbacks, user, name.c_str());
        });
        return self;
    }

    py::dict info() {
        vo_stream_info i{};
        run([&](vo_decoder* d) { return vo_decoder_info(d, &i); });
        py::dict out;
        out["channels"] = i.channels;
        out["sample_rate"] = i.sample_rate;
        out["bits_per_sample"] = i.bits_per_sample;
        out["total_samples"] = i.total_samples;
        out["version"] = i.version;
        out["has_seek_table"] = i.has_seek_table != 0;
        out["seekable"] = i.seekable != 0;
        out["stored_crc"] = i.stored_crc;
        out["tag"] = i.tag.has_tag ? py::object(tagDict(i.tag)) : py::object(py::none());
        return out;
    }

    py::bytes wavHeader() {
        return bytesOf([](vo_decoder* d, const uint8_t** data, size_t* size) {
            return vo_decoder_wav_header(d, data, size);
        });
    }

    void setFixSizes(bool fix) {
        run([&](vo_decoder* d) { return vo_decoder_set_fix_sizes(d, fix ? 1 : 0); });
    }

    py::bytes formatChunks() {
        return bytesOf([](vo_decoder* d, const uint8_t** data, size_t* size) {
            return vo_decoder_format_chunks(d, data, size);
        });
    }

    py::bytes trailer() {
        return bytesOf([](vo_decoder* d, const uint8_t** data, size_t* size) {
            return vo_decoder_trailer(d, data, size);
        });
    }

    // Reads up to max samples into the start of buffer; the count read.
    size_t readInto(const py::buffer& buffer, size_t max) {
        py::buffer_info out = sampleBuffer(buffer, true, true);
        if (max > static_cast<size_t>(out.size))
            throw py::value_error("the buffer holds fewer samples than asked for");
        size_t got = 0;
        if (out.itemsize == 4) {
            // Scaled to the whole 32 bits (a 16-bit sample times 65536).
            auto* to = static_cast<int32_t*>(out.ptr);
            run([&](vo_decoder* d) { return vo_decoder_read_int32(d, to, max, &got); });
        } else {
            auto* to = static_cast<int16_t*>(out.ptr);
            run([&](vo_decoder* d) { return vo_decoder_read(d, to, max, &got); });
        }
        return got;
    }

    // The samples' layout: container bits, valid bits, channel mask.
    py::dict layout() {
        int bits = 0;
        int valid = 0;
        uint32_t mask = 0;
        run([&](vo_decoder* d) {
            bits = vo_decoder_bits_per_sample(d);
            valid = vo_decoder_valid_bits(d);
            mask = vo_decoder_channel_mask(d);
            return VO_OK;
        });
        py::dict out;
        out["bits_per_sample"] = bits;
        out["valid_bits"] = valid;
        out["channel_mask"] = mask;
        return out;
    }

    void seek(int64_t sample) {
        run([&](vo_decoder* d) { return vo_decoder_seek(d, sample); });
    }

    int64_t position() {
        int64_t at = 0;
        run([&](vo_decoder* d) { return vo_decoder_position(d, &at); });
        return at;
    }

    // A tag field in full (vo_tag cuts them to the ID3v1 widths); None for a
    // key libvo does not know.
    py::object tagField(const std::string& key) {
        std::string text;
        bool known = true;
        run([&](vo_decoder* d) {
            const char* field = vo_decoder_tag_field(d, key.c_str());
            known = field != nullptr;
            if (known) text = field;
            return VO_OK;
        });
        if (!known) return py::none();
        return py::bytes(text);
    }

    void checkCrc() {
        run([](vo_decoder* d) { return vo_decoder_check_crc(d); });
    }

    // Gives up the pending damaged segment; what was passed over.
    py::dict skipDamage() {
        vo_damage damage{};
        std::string cause;
        run([&](vo_decoder* d) {
            const vo_status s = vo_decoder_skip_damage(d, &damage);
            cause = vo_decoder_damage_cause(d);
            return s;
        });
        py::dict out;
        out["cause"] = cause;
        out["segment"] = damage.segment;
        out["start"] = damage.start;
        out["end"] = damage.end;
        out["skipped"] = damage.skipped;
        out["rest_lost"] = damage.rest_lost != 0;
        return out;
    }

  private:
    Decoder() : Guarded(vo_decoder_create(), "decoder") {}

    // The bytes are copied while the lock is held: a later trailer call may
    // replace them.
    template <typename Get>
    py::bytes bytesOf(Get get) {
        std::string copy;
        run([&](vo_decoder* d) {
            const uint8_t* data = nullptr;
            size_t size = 0;
            const vo_status s = get(d, &data, &size);
            if (s == VO_OK) copy.assign(reinterpret_cast<const char*>(data), size);
            return s;
        });
        return py::bytes(copy);
    }
};

class Encoder : public Guarded<vo_encoder, vo_encoder_destroy, vo_encoder_error> {
  public:
    Encoder(bool seekable, int threads, bool overwrite, int version)
        : Guarded(vo_encoder_create(), "encoder") {
        run([&](vo_encoder* e) {
            vo_status s = vo_encoder_set_seekable(e, seekable ? 1 : 0);
            // 0: the library chooses the version, as vo does.
            if (s == VO_OK && version != 0) s = vo_encoder_set_version(e, version);
            if (s == VO_OK) s = vo_encoder_set_threads(e, threads);
            if (s == VO_OK) s = vo_encoder_set_overwrite(e, overwrite ? 1 : 0);
            return s;
        });
    }

    // The data bytes of a streamed WAV file, before open.
    void setStreamedSize(int64_t bytes) {
        run([&](vo_encoder* e) { return vo_encoder_set_streamed_size(e, bytes); });
    }

    void openFile(const std::string& path, const py::bytes& header) {
        const std::string h = header;
        run([&](vo_encoder* e) {
            return vo_encoder_open_file(e, path.c_str(), h.data(), h.size());
        });
    }

    // file must be able to seek back over what was written to it.
    void openStream(py::object file, const std::string& name, const py::bytes& header) {
        const std::string h = header;
        io_ = std::make_unique<FileObject>(std::move(file), true);
        vo_write_callbacks callbacks{};
        callbacks.write = &FileObject::write;
        callbacks.seek = &FileObject::seekWrite;
        FileObject* user = io_.get();
        run([&](vo_encoder* e) {
            return vo_encoder_open_callbacks(e, &callbacks, user, h.data(), h.size(), name.c_str());
        });
    }

    int64_t totalSamples() {
        int64_t n = 0;
        run([&](vo_encoder* e) { return vo_encoder_total_samples(e, &n); });
        return n;
    }

    std::string warning() {
        std::string text;
        run([&](vo_encoder* e) {
            text = vo_encoder_warning(e);
            return VO_OK;
        });
        return text;
    }

    void write(const py::buffer& samples) {
        py::buffer_info in = sampleBuffer(samples, false);
        const auto* from = static_cast<const int16_t*>(in.ptr);
        const auto count = static_cast<size_t>(in.size);
        run([&](vo_encoder* e) { return vo_encoder_write(e, from, count); });
    }

    // Completes the output; its size in bytes.
    int64_t finish(const py::bytes& trailer) {
        const std::string t = trailer;
        int64_t size = 0;
        run([&](vo_encoder* e) {
            vo_status s = vo_encoder_finish(e, t.data(), t.size());
            if (s == VO_OK) s = vo_encoder_output_size(e, &size);
            return s;
        });
        return size;
    }
};

// A file's report: what vo -info -json prints, and for a WAV file the
// layout of its header (what the tree tool splits a WAV file by).
class Report : public Guarded<vo_report, vo_report_destroy, vo_report_error> {
  public:
    static std::unique_ptr<Report> openFile(const std::string& path, bool wav) {
        auto self = std::unique_ptr<Report>(new Report());
        self->run([&](vo_report* r) { return vo_report_open_file(r, path.c_str(), kind(wav)); });
        return self;
    }

    // file must seek; positions count from where it stands.
    static std::unique_ptr<Report> openStream(py::object file, const std::string& name, bool wav) {
        auto self = std::unique_ptr<Report>(new Report());
        self->io_ = std::make_unique<FileObject>(std::move(file), true);
        vo_read_callbacks callbacks{};
        callbacks.read = &FileObject::read;
        callbacks.seek = &FileObject::seekRead;
        callbacks.tell = &FileObject::tell;
        FileObject* user = self->io_.get();
        self->run([&](vo_report* r) {
            return vo_report_open_callbacks(r, &callbacks, user, name.c_str(), kind(wav));
        });
        return self;
    }

    std::string json() { return textOf(vo_report_json); }
    std::string text() { return textOf(vo_report_text); }

    py::dict wavSplit() {
        vo_wav_split w{};
        run([&](vo_report* r) { return vo_report_wav_split(r, &w); });
        py::dict out;
        out["file_size"] = w.file_size;
        out["header_size"] = w.header_size;
        out["format_offset"] = w.format_offset;
        out["format_size"] = w.format_size;
        out["data_offset"] = w.data_offset;
        out["data_size"] = w.data_size;
        out["data_size_field"] = w.data_size_field;
        out["streamed"] = w.streamed != 0;
        out["total_samples"] = w.total_samples;
        out["trailer_offset"] = w.trailer_offset;
        out["trailer_size"] = w.trailer_size;
        return out;
    }

    py::bytes wavHeader() {
        std::string copy;
        run([&](vo_report* r) {
            const uint8_t* data = nullptr;
            size_t size = 0;
            const vo_status s = vo_report_wav_header(r, &data, &size);
            if (s == VO_OK) copy.assign(reinterpret_cast<const char*>(data), size);
            return s;
        });
        return py::bytes(copy);
    }

  private:
    Report() : Guarded(vo_report_create(), "report") {}

    static int kind(bool wav) { return wav ? VO_REPORT_WAV : VO_REPORT_COMPRESSED; }

    std::string textOf(const char* (*get)(const vo_report*)) {
        std::string copy;
        run([&](vo_report* r) {
            copy = get(r);
            return VO_OK;
        });
        return copy;
    }
};

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "libvo's decoder and encoder handles (internal; use the voaudio package).";

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const StatusError& e) {
            // Ctrl-C (or an exit) inside a file object's method is not a
            // failure of the stream: it goes on as it was raised.
            if (e.cause && !e.cause.is_none() &&
                !PyObject_IsInstance(e.cause.ptr(), PyExc_Exception)) {
                PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e.cause.ptr())), e.cause.ptr());
                return;
            }
            py::object cls = py::module_::import("voaudio._errors").attr("VoError");
            py::object error = cls(e.message, e.status);
            if (e.cause && !e.cause.is_none()) error.attr("__cause__") = e.cause;
            PyErr_SetObject(cls.ptr(), error.ptr());
        }
    });

    m.def("version", [] { return std::string(vo_version()); });
    m.def(
        "tags_write",
        [](const std::string& name,
           const std::vector<std::pair<std::string, std::string>>& fields) {
            std::vector<const char*> keys, values;
            for (const auto& [key, value] : fields) {
                keys.push_back(key.c_str());
                values.push_back(value.c_str());
            }
            char error[1024];
            vo_status s;
            {
                py::gil_scoped_release unlocked;
                s = vo_tags_write(name.c_str(), keys.data(), values.data(), keys.size(), error,
                                  sizeof error);
            }
            if (s != VO_OK) throw StatusError{s, error, py::object()};
        },
        py::arg("name"), py::arg("fields"));
    m.def("status_name", [](int status) { return std::string(vo_status_name(status)); });
    m.def("make_wav_header", [](int channels, int rate, int64_t total) {
        uint8_t out[44];
        const vo_status s = vo_make_wav_header(channels, rate, total, out);
        if (s != VO_OK)
            throw StatusError{s,
                              "Error - no WAV header for " + std::to_string(channels) +
                                  " channels, rate " + std::to_string(rate) + " and " +
                                  std::to_string(total) + " samples.",
                              py::object()};
        return toBytes(out, sizeof out);
    });

    py::class_<Decoder>(m, "Decoder")
        .def_static("open_file", &Decoder::openFile, py::arg("path"))
        .def_static("open_stream", &Decoder::openStream, py::arg("file"), py::arg("seekable"),
                    py::arg("name"))
        .def("close", &Decoder::release)
        .def_property_readonly("closed", &Decoder::closed)
        .def("info", &Decoder::info)
        .def("layout", &Decoder::layout)
        .def("wav_header", &Decoder::wavHeader)
        .def("set_fix_sizes", &Decoder::setFixSizes, py::arg("fix"))
        .def("format_chunks", &Decoder::formatChunks)
        .def("trailer", &Decoder::trailer)
        .def("read_into", &Decoder::readInto, py::arg("buffer"), py::arg("max_samples"))
        .def("seek", &Decoder::seek, py::arg("sample"))
        .def("position", &Decoder::position)
        .def("tag_field", &Decoder::tagField, py::arg("key"))
        .def("check_crc", &Decoder::checkCrc)
        .def("skip_damage", &Decoder::skipDamage);

    py::class_<Report>(m, "Report")
        .def_static("open_file", &Report::openFile, py::arg("path"), py::arg("wav") = false)
        .def_static("open_stream", &Report::openStream, py::arg("file"), py::arg("name"),
                    py::arg("wav") = false)
        .def("close", &Report::release)
        .def("json", &Report::json)
        .def("text", &Report::text)
        .def("wav_split", &Report::wavSplit)
        .def("wav_header", &Report::wavHeader);

    py::class_<Encoder>(m, "Encoder")
        .def(py::init<bool, int, bool, int>(), py::arg("seekable"), py::arg("threads"),
             py::arg("overwrite"), py::arg("version") = 0)
        .def("set_streamed_size", &Encoder::setStreamedSize, py::arg("bytes"))
        .def("open_file", &Encoder::openFile, py::arg("path"), py::arg("header"))
        .def("open_stream", &Encoder::openStream, py::arg("file"), py::arg("name"),
             py::arg("header"))
        .def("total_samples", &Encoder::totalSamples)
        .def("warning", &Encoder::warning)
        .def("write", &Encoder::write, py::arg("samples"))
        .def("finish", &Encoder::finish, py::arg("trailer"))
        .def("abandon", &Encoder::release);
}
