# Build rules
CC ?= gcc
CFLAGS := -O2 -Wall
SOURCES = $(wildcard src/*.c)

.PHONY: all clean

all: demo

demo: $(SOURCES)
	$(CC) $(CFLAGS) -o $@ $^

ifeq ($(DEBUG),1)
CFLAGS += -g
endif

clean:
	rm -f demo "build output"
