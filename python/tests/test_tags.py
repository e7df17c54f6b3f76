"""voaudio.set_tags, checked with an independent ID3 reader (mutagen): the
tag it writes is ID3v2.4 in UTF-8 with the fields and user texts asked for,
frames another tagger wrote are kept, and the samples and stored WAV bytes
stay as they were."""
import shutil
import subprocess

import numpy as np
import pytest
from mutagen.id3 import APIC, ID3, TIT2, TXXX

import voaudio

from helpers import signal, wav_bytes


@pytest.fixture()
def song(tmp_path, vo_binary):
    wav = tmp_path / "song.wav"
    wav.write_bytes(wav_bytes(signal(30000, 2), 44100))
    subprocess.run([str(vo_binary), "-quiet", str(wav)], check=True, timeout=120)
    return tmp_path / "song.vo"


def restores(vo_binary, vo, wav):
    out = vo.parent / "restored.wav"
    subprocess.run([str(vo_binary), "-quiet", "-overwrite", str(vo), str(out)], check=True,
                   timeout=120)
    return out.read_bytes() == wav.read_bytes()


def test_fields_and_user_texts_as_an_id3_reader_sees_them(song, vo_binary):
    plain = song.read_bytes()
    samples, _ = voaudio.read(song)
    voaudio.set_tags(song, {"REPLAYGAIN_TRACK_GAIN": "-6.48 dB"}, title="Café Ünïcode",
                     ARTIST="Band", track=3)
    tag = ID3(song)
    assert tag.version == (2, 4, 0)
    assert tag["TIT2"].text == ["Café Ünïcode"] and tag["TIT2"].encoding == 3
    assert tag["TPE1"].text == ["Band"]
    assert tag["TRCK"].text == ["3"]
    assert tag["TXXX:REPLAYGAIN_TRACK_GAIN"].text == ["-6.48 dB"]
    # The file is the plain one behind the tag; the samples read the same.
    assert song.read_bytes().endswith(plain)
    assert np.array_equal(voaudio.read(song)[0], samples)
    assert voaudio.info(song)["tags"]["title"] == "Café Ünïcode"

    voaudio.set_tags(song, title=None, REPLAYGAIN_TRACK_GAIN="")
    tag = ID3(song)
    assert "TIT2" not in tag and not tag.getall("TXXX")
    assert tag["TPE1"].text == ["Band"]
    assert restores(vo_binary, song, song.parent / "song.wav")


def test_frames_of_another_tagger_are_kept(song, vo_binary):
    # A 2.3 tag with a picture, written by the independent tagger.
    tag = ID3()
    tag.add(TIT2(encoding=1, text="Old"))
    tag.add(APIC(encoding=0, mime="image/png", type=3, desc="cover", data=b"\x89PNG" * 300))
    tag.add(TXXX(encoding=1, desc="replaygain_album_gain", text="+1.00 dB"))
    tag.save(song, v2_version=3)
    voaudio.set_tags(song, {"title": "New", "REPLAYGAIN_ALBUM_GAIN": "-2.00 dB"})
    tag = ID3(song)
    assert tag.version == (2, 4, 0)
    assert tag["TIT2"].text == ["New"]
    assert tag.getall("APIC")[0].data == b"\x89PNG" * 300
    # The user text keeps the spelling of its description.
    assert [(t.desc, t.text) for t in tag.getall("TXXX")] == [("replaygain_album_gain",
                                                               ["-2.00 dB"])]
    assert restores(vo_binary, song, song.parent / "song.wav")


def test_refusals_name_the_file_and_touch_nothing(song, tmp_path):
    before = song.read_bytes()
    for fields, error in [({"ti=tle": "x"}, "a field name is printable ASCII"),
                          ({"": "x"}, "a field needs a name")]:
        with pytest.raises(ValueError, match=error):
            voaudio.set_tags(song, fields)
    with pytest.raises(TypeError):
        voaudio.set_tags(song, {"title": b"bytes"})
    wav = tmp_path / "not.vo"
    shutil.copy(tmp_path / "song.wav", wav)
    with pytest.raises(voaudio.VoError, match="not.vo is a WAV file"):
        voaudio.set_tags(wav, title="x")
    with pytest.raises(FileNotFoundError, match="missing.vo"):
        voaudio.set_tags(tmp_path / "missing.vo", title="x")
    assert song.read_bytes() == before
    assert not [p for p in tmp_path.iterdir() if p.name.startswith(".vo-")]
