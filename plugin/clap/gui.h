// The editor's way into the plug-in: get_extension asks here for what it does not answer itself.
#pragma once

namespace seqsynth::clap {

// The gui extension (clap.gui) when the editor is built in, else null.
const void* guiExtension(const char* id);

}  // namespace seqsynth::clap
