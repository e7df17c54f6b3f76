#!/usr/bin/env bash
# The GStreamer plug-in's build needs: installs GStreamer's development files,
# tools and the base and good plug-ins (wavenc, decodebin) on a Debian machine
# when run as root, then fails unless pkg-config finds them, so that the dev
# build that follows includes libgstvo.so and its tests.
set -euo pipefail

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    pkg-config libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev \
    gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
fi
pkg-config --exists gstreamer-1.0 gstreamer-audio-1.0 gstreamer-app-1.0 ||
  { echo "GStreamer development files not found" >&2; exit 1; }
command -v gst-launch-1.0 >/dev/null || { echo "gst-launch-1.0 not found" >&2; exit 1; }
registry=$(mktemp)
trap 'rm -f "$registry"' EXIT
GST_REGISTRY=$registry gst-inspect-1.0 wavenc >/dev/null || { echo "no wavenc element" >&2; exit 1; }
