"""The exception every libvo failure becomes, and libvo's status codes."""
import enum
import errno
import os


class Status(enum.IntEnum):
    """libvo's status codes (vo_status in vo.h)."""

    OK = 0
    ARGUMENT = -1
    STATE = -2
    NOT_FOUND = -3
    EXISTS = -4
    IO = -5
    FORMAT = -6
    VERSION = -7
    CORRUPT = -8
    UNSUPPORTED = -9
    NOT_SEEKABLE = -10
    CRC = -11
    MEMORY = -12
    INTERNAL = -13


# libvo's advice for damage names the vo program's option; here the way out
# is the salvage argument.
_VO_ADVICE = "use -salvage to save the rest"
_PYTHON_ADVICE = "use salvage=True to save the rest"


def python_advice(message):
    """libvo's text with its advice as a Python caller takes it."""
    return message.replace(_VO_ADVICE, _PYTHON_ADVICE)


def vo_advice(message):
    """The text with the advice for the vo program, as python_advice undoes."""
    return message.replace(_PYTHON_ADVICE, "use vo -salvage to save the rest")


class VoError(Exception):
    """A failure reported by libvo.

    ``message`` is libvo's text, the one the vo program prints for the same
    fault (where vo says "use -salvage", it says "use salvage=True");
    ``status`` is a :class:`Status` (or the plain number for a code this
    package does not know).
    """

    def __init__(self, message, status):
        message = python_advice(message)
        super().__init__(message, status)
        self.message = message
        try:
            self.status = Status(status)
        except ValueError:
            self.status = status

    @property
    def status_name(self):
        from . import _core
        return _core.status_name(int(self.status))

    def __str__(self):
        return self.message


class VoFileError(VoError, OSError):
    """A file that cannot be opened as asked: also the OSError subclass that
    Python raises for the same fault (FileNotFoundError, IsADirectoryError,
    PermissionError), so ``except OSError`` and ``except VoError`` both catch
    it. ``filename`` is the path as given."""

    errno_code = None

    def __new__(cls, message, status, filename=None):
        return OSError.__new__(cls, cls.errno_code, message, filename)

    def __init__(self, message, status, filename=None):
        OSError.__init__(self, self.errno_code, message, filename)
        self.message = message
        try:
            self.status = Status(status)
        except ValueError:
            self.status = status

    def __reduce__(self):
        return type(self), (self.message, int(self.status), self.filename)


class VoFileNotFoundError(VoFileError, FileNotFoundError):
    errno_code = errno.ENOENT


class VoIsADirectoryError(VoFileError, IsADirectoryError):
    errno_code = errno.EISDIR


class VoPermissionError(VoFileError, PermissionError):
    errno_code = errno.EACCES


class VoFileExistsError(VoFileError, FileExistsError):
    errno_code = errno.EEXIST


_BY_REASON = ((os.strerror(errno.ENOENT), VoFileNotFoundError),
              (os.strerror(errno.EISDIR), VoIsADirectoryError),
              (os.strerror(errno.EACCES), VoPermissionError),
              (os.strerror(errno.EPERM), VoPermissionError))


def file_error(error, path, parameter):
    """The VoError of a failed open of path, as the OSError subclass that
    fits when it is one: a folder, a missing file or folder, no permission,
    an output that is there already.
    An output that exists is told how to replace it in Python's terms."""
    message = error.message.replace("(-overwrite forces overwrite)",
                                    "(overwrite=True replaces it)")
    kind = None
    if os.path.isdir(path):
        kind = VoIsADirectoryError
        if error.status == Status.EXISTS:
            message = f"Error - {path} is a directory; {parameter} must name a file."
    elif error.status == Status.EXISTS:
        kind = VoFileExistsError
    elif error.status in (Status.NOT_FOUND, Status.IO):
        kind = next((k for reason, k in _BY_REASON if reason in message), None)
        if kind is None and error.status == Status.NOT_FOUND and not os.path.lexists(path):
            kind = VoFileNotFoundError
    if kind is None:
        if message == error.message:
            return error
        return VoError(message, error.status)
    if path not in message:
        message = f"{message} ({parameter}={path!r})"
    return kind(message, error.status, path)


def os_error(error, path):
    """An OSError about path as the VoFileError that fits, or itself."""
    kind = {errno.ENOENT: VoFileNotFoundError, errno.ENOTDIR: VoFileNotFoundError,
            errno.EISDIR: VoIsADirectoryError, errno.EACCES: VoPermissionError,
            errno.EPERM: VoPermissionError}.get(error.errno)
    if kind is None:
        return error
    # The status libvo gives for an input it cannot open, whatever the reason.
    return kind(f"Error - cannot open {path}: {error.strerror}", Status.NOT_FOUND, path)
