// parameter_validation.h - refusal of working parameters the engine cannot
// decode.
#ifndef DALMER_PARAMETER_VALIDATION_H
#define DALMER_PARAMETER_VALIDATION_H

#include "decoder_state.h"

namespace dalmer {

// Announces the first parameter the engine cannot decode and returns false;
// true when all can be decoded.
bool validate_parameters(decoder_state& s);

}  // namespace dalmer

#endif
