// SPDX-License-Identifier: MIT
// The 10-minute stereo 44.1 kHz WAV file the import benchmarks read (16-bit:
// 105.8 MB, 24-bit: 158.8 MB): its bytes, and one file of each sample size
// in /tmp, written at its first use and removed at the end of the run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t LONG_WAV_RATE = 44100;
constexpr int32_t LONG_WAV_FRAMES = 600 * LONG_WAV_RATE;

// The file's bytes: the header, then values whose bits change from one to
// the next (a pseudo-random sequence), so no reader can skip work.
std::vector<uint8_t> long_wav_bytes(int32_t bits);
// The file's size in bytes.
double long_wav_size(int32_t bits);
// The path of the file of bits per sample (8..32), or "" when it cannot be
// written.
const std::string& long_wav_file(int32_t bits);
void long_wav_remove_files();
