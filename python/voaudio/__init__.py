"""Lossless .vo audio files as NumPy arrays.

    data, rate = voaudio.read("song.vo")          # int16, shape (frames, channels)
    x, rate = voaudio.read("song.vo", dtype="float32", start=rate, stop=2 * rate)
    voaudio.write("copy.vo", data, rate)          # the bytes vo writes for that WAV
    voaudio.set_tags("song.vo", title="Caves", comment=None)  # vo -tag
    with voaudio.Decoder("song.vo") as d:
        d.seek(rate * 60)
        for block in d.blocks(4096):
            ...

Reading follows soundfile (read, blocks, info, Decoder as SoundFile) with
int16 as the default dtype. Every libvo failure raises VoError with libvo's
message and status; a file that cannot be opened raises the VoError that is
also FileNotFoundError, IsADirectoryError or PermissionError.
"""
from ._errors import (Status, VoError, VoFileError, VoFileExistsError, VoFileNotFoundError,
                      VoIsADirectoryError, VoPermissionError)
from ._audio import Damage, DamageWarning, Decoder, Encoder, blocks, read, write
from ._info import Info, info
from ._tags import set_tags
from . import _core

__version__ = "0.3"
libvo_version = _core.version()

__all__ = ["Damage", "DamageWarning", "Decoder", "Encoder", "Info", "Status", "VoError",
           "VoFileError", "VoFileExistsError", "VoFileNotFoundError", "VoIsADirectoryError", "VoPermissionError",
           "blocks", "info", "read", "set_tags", "write", "libvo_version"]
