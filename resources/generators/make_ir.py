#!/usr/bin/python3
"""Writes brelva_IR_1.wav: the impulse response of the "Short" space, a small bright room.

Stereo, 48 kHz, 24-bit PCM, 36000 frames (0.75 s), written as a bare two-chunk RIFF/WAVE
(no LIST or fact chunk) so the file is exactly 216044 bytes.
"""

import pathlib
import struct
import sys

import numpy as np

SAMPLE_RATE = 48000
FRAMES = 36000
CHANNELS = 2
BYTES_PER_SAMPLE = 3

# Fixed seed: rerunning the generator must reproduce the committed file byte for byte.
SEED = 20240611


def one_pole_lowpass(x, cutoff_hz):
    a = np.exp(-2.0 * np.pi * cutoff_hz / SAMPLE_RATE)
    y = np.empty_like(x)
    state = 0.0
    for i, v in enumerate(x):
        state = (1.0 - a) * v + a * state
        y[i] = state
    return y


def channel(rng, early_taps):
    t = np.arange(FRAMES) / SAMPLE_RATE
    onset = 0.004
    # Highs die faster than lows, but both decay quickly: a short, bright, lively room.
    rt60_low, rt60_high = 0.42, 0.30
    noise = rng.standard_normal(FRAMES)
    low = one_pole_lowpass(noise, 1800.0)
    high = noise - low
    env_low = np.power(10.0, -3.0 * t / rt60_low)
    env_high = np.power(10.0, -3.0 * t / rt60_high)
    tail = 1.6 * low * env_low + 0.9 * high * env_high

    # The diffuse field builds up over the first 15 ms instead of starting at full density.
    build = np.clip((t - onset) / 0.015, 0.0, 1.0)
    tail *= build * build

    ir = 0.35 * tail
    for delay_s, gain in early_taps:
        ir[int(round(delay_s * SAMPLE_RATE))] += gain

    fade = int(0.02 * SAMPLE_RATE)
    ir[-fade:] *= np.linspace(1.0, 0.0, fade) ** 2
    return ir


def to_pcm24(stereo):
    ints = np.clip(np.round(stereo * 8388607.0), -8388608, 8388607).astype(np.int32)
    interleaved = ints.reshape(-1)  # frames x channels, row-major: L R L R ...
    raw = interleaved.astype("<i4").view(np.uint8).reshape(-1, 4)[:, :3]
    return raw.tobytes()


def main(out_dir):
    rng = np.random.default_rng(SEED)
    # Different reflection patterns and noise per side keep the two channels decorrelated.
    left = channel(rng, [(0.0045, 0.55), (0.0071, -0.38), (0.0113, 0.30), (0.0167, -0.22), (0.0231, 0.17)])
    right = channel(rng, [(0.0052, 0.52), (0.0083, -0.35), (0.0124, 0.28), (0.0189, -0.21), (0.0254, 0.15)])
    stereo = np.stack([left, right], axis=1)
    stereo *= 0.89 / np.max(np.abs(stereo))  # about -1 dBFS peak

    data = to_pcm24(stereo)
    assert len(data) == FRAMES * CHANNELS * BYTES_PER_SAMPLE
    block_align = CHANNELS * BYTES_PER_SAMPLE
    fmt = struct.pack("<HHIIHH", 1, CHANNELS, SAMPLE_RATE, SAMPLE_RATE * block_align, block_align, 8 * BYTES_PER_SAMPLE)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    path = pathlib.Path(out_dir) / "brelva_IR_1.wav"
    path.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)
    print(path, path.stat().st_size, "bytes")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
