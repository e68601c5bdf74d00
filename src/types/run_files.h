// File names and open files of a run: inputs, final and numbered outputs,
// the pyramid and the census file. Names are bounded to 1023 characters.
#pragma once

#include <string>

#include "base/file_ptr.h"

namespace tamrel {

constexpr size_t kNameBuffer = 1024;

struct RunFiles {
  // Inputs (base names set by `input_file`; the driver appends the suffixes).
  std::string pop_file_name, mar_file_name, xtra_file_name, otx_file_name;
  FilePtr fd_pop, fd_mar, fd_xtra, fd_otx;
  bool mar_file_opened = false;
  bool otx_file_opened = false;

  // Outputs.
  std::string output_dir;
  std::string log_file_name;
  std::string pop_out_name, mar_out_name, xtra_out_name, otx_out_name;
  std::string pop_out_name_seg, mar_out_name_seg, xtra_out_name_seg, otx_out_name_seg;
  std::string pyr_file_name, stat_file_name, prefix_out_name;
  std::string stat_file_name_seg;

  FilePtr fd_out_pop, fd_out_mar, fd_out_xtra, fd_out_otx;
  FilePtr fd_out_pop_seg, fd_out_mar_seg, fd_out_xtra_seg, fd_out_otx_seg;
  FilePtr fd_pyr;
  FilePtr fd_stat;
  // Set once the first portion is read: later portions may not rename outputs.
  bool output_names_fixed = false;
  // The final files were opened under their partial names and must be renamed.
  bool finals_partial = false;
};

}  // namespace tamrel
