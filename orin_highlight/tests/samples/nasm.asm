; Hello world for Linux x86-64
section .data
    msg db "Hello, world!", 10
    len equ $ - msg

section .text
    global _start

_start:
    mov rax, 1          ; write
    mov rdi, 1
    mov rsi, msg
    mov rdx, len
    syscall
    mov rax, 0x3C
    xor rdi, rdi
    syscall
%define BUFSIZE 1024
