/* Applies a VCDIFF patch to a source file, writing the decoded target to an output file, through
 * the streaming decoder of vcdiff_decoder.h. Paths are zero-terminated byte strings; failures are
 * described in a caller-owned message buffer. */
#ifndef VM_XDELTA_DRIVER_H
#define VM_XDELTA_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PATCH_READ_SIZE = 65536,
    SOURCE_BLOCK_SIZE = 65536,
    DECODER_WINDOW_SIZE = 1048576,
    DECODER_FLAGS = 1024, /* XD3_ADLER32 alone: every window checksum is verified */
    FLUSH_FLAG = 16,
    XDELTA_MESSAGE_SIZE = 512
};

/* 0 when the output holds the whole target; -1 source not opened or any later failure, -2 patch
 * not opened, -3 output not created, -4 out of memory. Source and patch must be regular files.
 * Whatever stands at the output's name, unless a folder, is removed and a new file is made there,
 * never opened through a link. On failure `message` holds a text; the output file, once created,
 * stays on disk for the caller to remove. */
int32_t apply_xdelta_patch(const char* source_path, const char* patch_path, const char* output_path,
                           char* message, int32_t message_size);

/* Told each time decoded output has reached the output file (it is in the file, not in a stdio
 * buffer): the output's descriptor, valid only during the call, and the file's length so far. */
typedef struct {
    void (*written)(void* context, int output_fd, uint64_t length);
    void* context;
} xdelta_output_observer;

/* apply_xdelta_patch, telling `observer` (which may be NULL) as the output grows. */
int32_t apply_xdelta_patch_observed(const char* source_path, const char* patch_path,
                                    const char* output_path, char* message, int32_t message_size,
                                    const xdelta_output_observer* observer);

/* Copies `text` into the buffer, cut to size - 1 bytes and terminated; nothing when the buffer is
 * absent or empty. */
void write_error_message(char* buffer, int32_t size, const char* text);

#ifdef __cplusplus
}
#endif

#endif
