// Names of events, sexes and marital statuses, as used in logs and in the
// supervisory file.
#pragma once

namespace tamrel {

const char* index_to_event(int event);  // "birth", "marriage", ..., "transit1".."transit60", "null"
const char* index_to_sex(int sex);      // "male", "female"
const char* index_to_mstatus(
    int mstatus);  // "null", "single", "divorced", "widowed", "married", "cohabiting"

}  // namespace tamrel
