"""Lossless .vo audio files as NumPy arrays.

    data, rate = voaudio.read("song.vo")          # int16, shape (frames, channels)
    voaudio.write("copy.vo", data, rate)          # the bytes vo writes for that WAV
    with voaudio.Decoder("song.vo") as d:
        d.seek(rate * 60)
        for block in d.blocks(4096):
            ...

Every libvo failure raises VoError with libvo's message and status.
"""
from ._errors import Status, VoError
from ._audio import Decoder, Encoder, read, write
from ._info import info
from . import _core

__version__ = "0.3"
libvo_version = _core.version()

__all__ = ["Decoder", "Encoder", "Status", "VoError", "info", "read", "write", "libvo_version"]
