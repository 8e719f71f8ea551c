#pragma once
// CF_EMBED_FILE(name, "file"): the raw bytes of a file of CF_FONT_ASSETS as the read-only
// symbols name and name_end (assembler .incbin; no generated source, no copy at run time).

#if defined(_WIN32)
#define CF_EMBED_SECTION ".section .rdata,\"dr\"\n"
#define CF_EMBED_TYPE(name)
#else
#define CF_EMBED_SECTION ".section .rodata\n"
#define CF_EMBED_TYPE(name) ".type " #name ", @object\n"
#endif

#define CF_EMBED_FILE(name, file)                                          \
    __asm__(CF_EMBED_SECTION                                               \
            ".global " #name "\n"                                          \
            ".global " #name "_end\n" CF_EMBED_HIDDEN(name) CF_EMBED_TYPE(name) \
            ".balign 16\n" #name ":\n"                                     \
            ".incbin \"" CF_FONT_ASSETS "/" file "\"\n" #name "_end:\n"    \
            ".byte 0\n"                                                    \
            ".previous\n")

#if defined(_WIN32)
#define CF_EMBED_HIDDEN(name)
#else
#define CF_EMBED_HIDDEN(name) ".hidden " #name "\n.hidden " #name "_end\n"
#endif
