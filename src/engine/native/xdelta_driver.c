#define _POSIX_C_SOURCE 200809L

#include "xdelta_driver.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "vcdiff_decoder.h"

void write_error_message(char* buffer, int32_t size, const char* text) {
    if (buffer == NULL || size <= 0) {
        return;
    }
    snprintf(buffer, (size_t)size, "%s", text);
    buffer[size - 1] = '\0';
}

static const char* stream_message(const xd3_stream* stream, const char* fallback) {
    return stream->msg != NULL ? stream->msg : fallback;
}

/* Serves the block the decoder asked for from the one block buffer; NULL or a failure text. */
static const char* serve_source_block(FILE* source_file, xd3_source* source, uint8_t* block) {
    uint64_t offset = (uint64_t)SOURCE_BLOCK_SIZE * source->getblkno;
    if (offset > (uint64_t)INT64_MAX || fseeko(source_file, (off_t)offset, SEEK_SET) != 0) {
        return "Erreur de recherche dans le fichier source";
    }
    size_t got = fread(block, 1, SOURCE_BLOCK_SIZE, source_file);
    if (got < SOURCE_BLOCK_SIZE && ferror(source_file)) {
        return "Erreur de lecture du fichier source";
    }
    source->curblk = block;
    source->onblk = got;
    source->curblkno = source->getblkno;
    return NULL;
}

/* Streams the whole patch through the decoder; NULL on success or a failure text. */
static const char* decode_all(xd3_stream* stream, xd3_source* source, FILE* source_file,
                              FILE* patch_file, FILE* output_file, uint8_t* input, uint8_t* block,
                              const xdelta_output_observer* observer) {
    uint64_t written = 0;
    int exhausted = 0;
    int any_window = 0;
    for (;;) {
        size_t got = fread(input, 1, PATCH_READ_SIZE, patch_file);
        if (got < PATCH_READ_SIZE) {
            if (ferror(patch_file)) {
                return "Erreur de lecture du patch";
            }
            if (feof(patch_file)) {
                stream->flags |= FLUSH_FLAG;
                exhausted = 1;
            }
        }
        stream->next_in = input;
        stream->avail_in = got;
        for (;;) {
            int ret = xd3_decode_input(stream);
            if (ret == XD3_OUTPUT) {
                if (stream->avail_out != 0 && fwrite(stream->next_out, 1, stream->avail_out,
                                                     output_file) != stream->avail_out) {
                    return "Erreur d'écriture du fichier patché";
                }
                written += stream->avail_out;
                stream->avail_out = 0;
                if (observer != NULL) {
                    /* An observer reads the file itself: the window must be there, not buffered. */
                    if (fflush(output_file) != 0) {
                        return "Erreur d'écriture du fichier patché";
                    }
                    observer->written(observer->context, fileno(output_file), written);
                }
            } else if (ret == XD3_GETSRCBLK) {
                const char* failure = serve_source_block(source_file, source, block);
                if (failure != NULL) {
                    return failure;
                }
            } else if (ret == XD3_WINFINISH) {
                any_window = 1;
            } else if (ret == XD3_GOTHEADER || ret == XD3_WINSTART) {
                continue;
            } else if (ret == XD3_INPUT) {
                break;
            } else {
                return stream_message(stream, "Erreur de décodage xdelta3");
            }
        }
        if (exhausted) {
            if (xd3_close_stream(stream) != 0) {
                return stream_message(stream, "Flux xdelta3 incomplet");
            }
            /* A header alone decodes to nothing and would empty the data file; xdelta3 writes a
             * window even for an empty target. */
            return any_window ? NULL : "Patch xdelta3 vide : aucune fenêtre à décoder";
        }
    }
}

/* The caller renames the output over the game's data file: a write that fails only when the
 * buffer is flushed must not pass for a whole file. */
static const char* flush_output(FILE* output_file) {
    return fflush(output_file) == 0 ? NULL : "Erreur d'écriture du fichier patché";
}

/* Only a regular file is read: a FIFO or a device at the name would block the open or the reads
 * forever. A link at the name is followed, as by any reader. Here and for the output, descriptors
 * are close-on-exec, so that no child started meanwhile keeps the game's files open. */
static FILE* open_regular_for_reading(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return NULL;
    }
    struct stat info;
    FILE* file = NULL;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        file = fdopen(fd, "rb");
    }
    if (file == NULL) {
        close(fd);
    }
    return file;
}

/* The output's name is fixed and lies in the game folder, where a killed run or anyone who can
 * write there may have left a link: whatever stands at the name goes, and the file is made new
 * instead of being opened through it. Readable too, so that an observer can read back through the
 * same file what was written, never through the name. */
static FILE* create_new_output(const char* path) {
    (void)unlink(path);
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return NULL;
    }
    FILE* file = fdopen(fd, "wb");
    if (file == NULL) {
        close(fd);
    }
    return file;
}

int32_t apply_xdelta_patch(const char* source_path, const char* patch_path, const char* output_path,
                           char* message, int32_t message_size) {
    return apply_xdelta_patch_observed(source_path, patch_path, output_path, message, message_size,
                                       NULL);
}

int32_t apply_xdelta_patch_observed(const char* source_path, const char* patch_path,
                                    const char* output_path, char* message, int32_t message_size,
                                    const xdelta_output_observer* observer) {
    FILE* source_file = open_regular_for_reading(source_path);
    if (source_file == NULL) {
        write_error_message(message, message_size, "Impossible d'ouvrir le fichier source");
        return -1;
    }
    FILE* patch_file = open_regular_for_reading(patch_path);
    if (patch_file == NULL) {
        fclose(source_file);
        write_error_message(message, message_size, "Impossible d'ouvrir le fichier patch");
        return -2;
    }
    FILE* output_file = create_new_output(output_path);
    if (output_file == NULL) {
        fclose(patch_file);
        fclose(source_file);
        write_error_message(message, message_size, "Impossible de créer le fichier de sortie");
        return -3;
    }
    uint8_t* input = malloc(PATCH_READ_SIZE);
    uint8_t* block = malloc(SOURCE_BLOCK_SIZE);
    if (input == NULL || block == NULL) {
        free(input);
        free(block);
        fclose(output_file);
        fclose(patch_file);
        fclose(source_file);
        write_error_message(message, message_size, "Mémoire insuffisante");
        return -4;
    }

    xd3_stream stream;
    xd3_config config;
    xd3_source source;
    memset(&stream, 0, sizeof stream);
    memset(&config, 0, sizeof config);
    memset(&source, 0, sizeof source);
    config.winsize = DECODER_WINDOW_SIZE;
    config.flags = DECODER_FLAGS;
    if (xd3_config_stream(&stream, &config) != 0) {
        write_error_message(message, message_size,
                            stream_message(&stream, "xd3_config_stream failed"));
        free(input);
        free(block);
        fclose(output_file);
        fclose(patch_file);
        fclose(source_file);
        return -1;
    }

    source.blksize = SOURCE_BLOCK_SIZE;
    source.ioh = source_file;
    source.curblkno = 0;
    source.onblk = 0;
    source.curblk = NULL;
    const char* failure = NULL;
    if (xd3_set_source(&stream, &source) != 0) {
        failure = stream_message(&stream, "xd3_set_source failed");
    } else {
        failure = decode_all(&stream, &source, source_file, patch_file, output_file, input, block,
                             observer);
    }
    if (failure == NULL) {
        failure = flush_output(output_file);
    }

    if (failure != NULL) {
        write_error_message(message, message_size, failure);
    }
    xd3_free_stream(&stream);
    free(input);
    free(block);
    if (fclose(output_file) != 0 && failure == NULL) {
        failure = "Erreur d'écriture du fichier patché";
        write_error_message(message, message_size, failure);
    }
    fclose(patch_file);
    fclose(source_file);
    return failure != NULL ? -1 : 0;
}
