// Test helpers for the sound code: synthesised tones and noise, WAV files
// written byte by byte, Ogg Vorbis files encoded with libvorbisenc, and a
// read-only file over bytes in memory. Used by tests, fuzz entry points and
// benchmarks only.
#pragma once

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/mem_str.h"
#include "sound/sound_mixer.h"
#include "sound/sound_segment.h"

namespace soundtest {

// Interleaved 16-bit samples of a sine tone, the same on every channel.
inline std::vector<int16_t> Tone(uint16_t channels, uint32_t rate, uint32_t frames, double hz,
                                 double amplitude = 12000.0) {
  std::vector<int16_t> out(size_t(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * 3.14159265358979 * hz * i / rate);
    for (uint16_t c = 0; c < channels; ++c) {
      out[size_t(i) * channels + c] = static_cast<int16_t>(std::lround(v));
    }
  }
  return out;
}

// Interleaved samples of seeded noise.
inline std::vector<int16_t> Noise(uint16_t channels, uint32_t frames, uint32_t seed,
                                  int32_t amplitude = 8000) {
  std::vector<int16_t> out(size_t(frames) * channels);
  uint32_t state = seed;
  for (int16_t& s : out) {
    state = state * 1103515245u + 12345u;
    s = static_cast<int16_t>(int32_t((state >> 16) % uint32_t(2 * amplitude + 1)) - amplitude);
  }
  return out;
}

inline void Put16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string* s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A RIFF WAVE file of the samples: 16-bit as they are, 8-bit as s / 256 + 128.
inline std::string MakeWav(uint16_t channels, uint32_t rate, uint16_t bits,
                           const std::vector<int16_t>& samples) {
  std::string data;
  for (int16_t s : samples) {
    if (bits == 8) {
      data.push_back(static_cast<char>((s >> 8) + 128));
    } else {
      Put16(&data, static_cast<uint16_t>(s));
    }
  }
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  std::string out = "RIFF";
  Put32(&out, static_cast<uint32_t>(36 + data.size()));
  out += "WAVEfmt ";
  Put32(&out, 16);
  Put16(&out, 1);
  Put16(&out, channels);
  Put32(&out, rate);
  Put32(&out, rate * align);
  Put16(&out, align);
  Put16(&out, bits);
  out += "data";
  Put32(&out, static_cast<uint32_t>(data.size()));
  return out + data;
}

// An Ogg Vorbis file of the samples (quality -0.1 .. 1.0), deterministic
// for equal input (the serial number is fixed).
inline std::string EncodeOgg(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples,
                             float quality = 0.6f) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), quality) != 0) {
    vorbis_info_clear(&vi);
    return std::string();
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  std::string out;
  auto flush = [&](bool all) {
    ogg_page og;
    while (all ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
      out.append(reinterpret_cast<const char*>(og.header), size_t(og.header_len));
      out.append(reinterpret_cast<const char*>(og.body), size_t(og.body_len));
    }
  };
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  flush(true);
  const size_t frames = samples.size() / channels;
  size_t done = 0;
  bool ended = false;
  while (!ended) {
    const size_t n = frames - done < 1024 ? frames - done : 1024;
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) {
        for (uint16_t c = 0; c < channels; ++c) {
          buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
        }
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      done += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        flush(false);
        if (op.e_o_s) ended = true;
      }
    }
  }
  flush(true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// A read-only file over a copy of some bytes. Seeks may go anywhere from 0
// to the size (FILE_SEEK_END counts from the end, adding the offset).
class CMemReadFile : public CFile {
 public:
  explicit CMemReadFile(std::string bytes) : m_bytes(std::move(bytes)) {
    m_openMode = FILE_MODE_READ;
    m_open = 1;
  }
  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    const uint32_t left = m_position < m_bytes.size() ? uint32_t(m_bytes.size()) - m_position : 0;
    const uint32_t n = count < left ? count : left;
    if (n) MemCopy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    if (countOut) *countOut = n;
    return n < count ? ERR_EOF : nullptr;
  }
  const char* Seek(int32_t offset, uint16_t mode) override {
    int64_t target = offset;
    if (mode == FILE_SEEK_CUR) target += m_position;
    if (mode == FILE_SEEK_END) target += int64_t(m_bytes.size());
    if (target < 0 || target > int64_t(m_bytes.size())) return ERR_SEEKFAIL;
    m_position = static_cast<uint32_t>(target);
    return nullptr;
  }
  uint32_t GetSize() override { return static_cast<uint32_t>(m_bytes.size()); }
  uint32_t Tell() override { return m_position; }

 private:
  std::string m_bytes;
  uint32_t m_position = 0;
};

// Every frame a loaded segment's source gives, at most maxFrames, streaming
// it through its ring when it has one. With lateIsFault a sound held in
// memory that has no data yet and has not ended aborts (it is never late).
inline std::vector<int16_t> DrainSegment(CSoundSegment* segment, uint32_t maxFrames, bool lateIsFault) {
  std::vector<int16_t> out;
  std::shared_ptr<CPcmSource> source = segment->GetSource();
  std::shared_ptr<CPcmStreamSource> stream = segment->GetStreamSource();
  const uint16_t channels = source->GetChannels();
  for (uint32_t guard = 0; guard < 10000 && out.size() / channels < maxFrames; ++guard) {
    if (stream) stream->Fill(4096);
    uint32_t frames = 0;
    bool ended = false;
    const int16_t* p = source->Peek(&frames, &ended);
    if (!p) {
      if (ended) break;
      if (lateIsFault && !stream) std::abort();
      continue;
    }
    const uint32_t take = frames < maxFrames ? frames : maxFrames;
    out.insert(out.end(), p, p + size_t(take) * channels);
    source->Advance(take);
  }
  if (out.size() / channels > maxFrames) out.resize(size_t(maxFrames) * channels);
  return out;
}

}  // namespace soundtest
