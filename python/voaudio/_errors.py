"""The exception every libvo failure becomes, and libvo's status codes."""
import enum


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


class VoError(Exception):
    """A failure reported by libvo.

    ``message`` is libvo's text, the one the vo program prints for the same
    fault; ``status`` is a :class:`Status` (or the plain number for a code this
    package does not know).
    """

    def __init__(self, message, status):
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
