"""The vo program the tests compare with: VO_BINARY, or build/dev/vo of this tree."""
import os
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def vo_binary():
    path = Path(os.environ.get("VO_BINARY", ROOT / "build" / "dev" / "vo"))
    if not path.is_file():
        pytest.fail(f"the vo program is needed at {path} (build it, or set VO_BINARY)")
    return path
