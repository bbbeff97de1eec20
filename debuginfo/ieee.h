// IEEE-695 debugging records: the reader that turns the contents of a ".debug"
// section into the debugging-information model, and the writer that turns a model
// back into such records.
#ifndef DEBUGINFO_IEEE_H
#define DEBUGINFO_IEEE_H

#include <cstdint>

#include "debuginfo/debug.h"
#include "objfile/libmox.h"

// Reads the records into the model. `abfd` (may be null) names the file in messages and
// gives the sections that address expressions refer to and the architecture whose
// register numbers are mapped. False after a message.
bool parse_ieee(debug_handle *dhandle, mox *abfd, const uint8_t *bytes, mox_size_type len);

// Register numbers between the records' numbering and the library's.
unsigned long ieee_regno_to_genreg(mox *abfd, unsigned long r);
unsigned long ieee_genreg_to_regno(mox *abfd, unsigned long r);

// Writes the model as records into a new ".debug" section of the output. Nothing is
// made when the model gives no records. False after a message.
bool write_ieee_debugging_info(mox *abfd, debug_handle *dhandle);

// The records write_ieee_debugging_info would put into the section, in memory from
// xmalloc (null with size 0 when there are none). The output handle names the output
// and gives the sections address ranges are measured against.
bool ieee_write_debugging_records(mox *abfd, debug_handle *dhandle, uint8_t **pbytes,
                                  mox_size_type *psize);

// The writer table debug_write drives; its state is the writer's own.
extern const debug_write_fns ieee_fns;

#endif
