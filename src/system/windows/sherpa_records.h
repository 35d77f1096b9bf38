#pragma once
// What the two voice workers hand the speech library: the synthesiser's
// record for the voice files, and the speaker model's. Apart from the calls,
// so that a test can show the real library what Sorvel fills in and read
// back what it took.
#include <string>

#include "system/windows/sherpa_tts.h"
#include "voice/voice_process.h"

namespace sorvel {

// Zero but for the Kokoro model's files, word lists and length scale, the
// threads, one sentence a pass and the silence scale. The texts point into
// `files`, which must outlive the record's use.
SherpaTtsConfig synthesiser_config(const SynthesiserFiles& files);

// The speaker model at `model`, on four threads of the processor.
SherpaExtractorConfig speaker_extractor_config(const std::string& model);

}  // namespace sorvel
