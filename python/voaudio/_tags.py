"""Editing the tags of .vo files, as vo -tag does."""
import os

from . import _core
from ._errors import Status, VoError, file_error


def set_tags(path, tags=None, **fields):
    """Sets and removes fields of the tags of the .vo file at path, as
    ``vo -tag`` does: ``set_tags("song.vo", title="Caves", comment=None)`` or
    ``set_tags("song.vo", {"REPLAYGAIN_TRACK_GAIN": "-6.48 dB"})``.

    Keys are title, artist, album, year, track, genre and comment (any case),
    or any other name of printable ASCII characters without "=", a user text
    (an ID3v2 TXXX frame) with that description. Values are str (numbers are
    turned into text); None or "" removes the field. Fields given by keyword
    are set after those of tags, in the order given.

    The fields go into an ID3v2.4 tag (UTF-8) in front of the file, never into
    the stored WAV bytes: the file restores the same WAV file before and
    after. The file is rewritten through a temporary file and a rename (or in
    place, in one write, when the fields fit the old tag's padding), so a
    failure leaves it as it was. Raises VoError naming the file (not a .vo
    file, damaged, cannot be written; FileNotFoundError, PermissionError and
    the like where they fit) and ValueError for a field that cannot be
    written, before the file is touched."""
    items = list(dict(tags or {}).items()) + list(fields.items())
    pairs = []
    for key, value in items:
        if not isinstance(key, str):
            raise TypeError(f"a field name is a str, not {type(key).__name__}")
        if value is None:
            value = ""
        elif isinstance(value, bytes):
            raise TypeError(f"the value of {key} is a str, not bytes")
        pairs.append((key, str(value)))
    name = os.fsdecode(os.fspath(path))
    try:
        _core.tags_write(name, pairs)
    except VoError as e:
        if e.status == Status.ARGUMENT:  # a field that cannot be written
            raise ValueError(e.message) from None
        raise file_error(e, name, "path") from None
    except UnicodeEncodeError as e:
        raise ValueError(f"Error - a field of {name} is not Unicode text: {e.reason}") from None
