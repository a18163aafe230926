#ifndef BRAMBLESUPPORT_OVMEMORY_H
#define BRAMBLESUPPORT_OVMEMORY_H

/*
 * The host's memory blocks: blocks that the host allocates for a plug-in
 * (texts and copies that a suite answers) and that the plug-in frees, and
 * blocks a plug-in allocates itself. Plain C (C11).
 *
 * A block remembers its size. Sizes above INT32_MAX (and negative ones) are
 * refused with a null block; a size of 0 gives a valid empty block. Every
 * function may be called from any thread and never throws.
 *
 * A plug-in that was handed only the basic suite reaches the same functions
 * through the "Bramble Memory Suite", version 1, which the suite support
 * library publishes itself for as long as it is initialised.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define BRAMBLE_MEMORY_SUITE_NAME "Bramble Memory Suite"
#define BRAMBLE_MEMORY_SUITE_VERSION 1

    typedef char* OvPtr;

    /* A new block of inSize bytes, zero-filled; null when inSize is negative
     * or above INT32_MAX, or when memory runs out. */
    OvPtr OvNewPtr(int64_t inSize);

    /* Frees a block of OvNewPtr; null is ignored. */
    void OvDisposePtr(OvPtr inBlock);

    /* The size inBlock was made with; 0 for null. */
    int64_t OvGetPtrSize(OvPtr inBlock);

    /* The number of blocks made and not yet disposed of (diagnostics). */
    int64_t OvGetLivePtrCount(void);

    typedef struct BrambleMemorySuite
    {
        OvPtr (*NewPtr)(int64_t inSize);
        void (*DisposePtr)(OvPtr inBlock);
        int64_t (*GetPtrSize)(OvPtr inBlock);
    } BrambleMemorySuite;

    /* The table published as the memory suite; never null. */
    const BrambleMemorySuite* BrambleSupport_GetMemorySuite(void);

#ifdef __cplusplus
}
#endif

#endif
