// The parameter file: one INI section per module, "SlaveIP=<ID>".
#include <string>

#include "CorvaneApp.h"
#include "ProfileFile.h"

namespace {

using corvane::profile::GetProfileInt;
using corvane::profile::WriteProfileString;

std::string SectionName(int nID) { return "SlaveIP=" + std::to_string(nID); }

// The per-channel keys in the order they are saved, each with the read that
// supplies its value. Two value texts end in CR LF, as the file has always
// been written; the profile writer does not store that ending.
struct ChannelKey {
  const char* prefix;  // "CH<n>" goes before it
  int (CCorvaneApp::*read)(int nID, int nChannel, int* pValue);
  bool endsWithCrLf;
};
constexpr ChannelKey kChannelKeys[] = {
    {"Intesity", &CCorvaneApp::KQ_MVD_Light_Get_Intensity, false},  // spelled so in every file
    {"TriggerDelay", &CCorvaneApp::KQ_MVD_Light_Get_TriggerDelay, false},
    {"StrobeDuration", &CCorvaneApp::KQ_MVD_Light_Get_StrobeDuration, false},
    {"CHMode", &CCorvaneApp::KQ_MVD_Light_GetCHMode, true},
};
constexpr int kChannels = 4;

std::string ValueText(int value, bool endsWithCrLf) {
  return std::to_string(value) + (endsWithCrLf ? "\r\n" : "");
}

}  // namespace

int CCorvaneApp::KQ_MVD_LoadLightParam(int nID, const char* pFileName) {
  if (pFileName == nullptr) return 1;
  Tag_SlaveIPParam param;
  param.nSlaveIP = nID;
  FindSlaveParam(param);
  const std::string file = pFileName;
  const std::string section = SectionName(nID);
  m_nPortNum = GetProfileInt(file, section, "COM", 1);
  m_nBaudrate = GetProfileInt(file, section, "Baudrate", 9600);
  m_nDesID = static_cast<uint8_t>(GetProfileInt(file, section, "DesID", nID));
  StoreSlaveParam(param);
  return 1;
}

// Every key is written as soon as its value is known, so a save cut short
// keeps what it had. A read that fails writes nothing: a new file then lacks
// the key, and an existing one keeps its last real value.
int CCorvaneApp::KQ_MVD_SaveLightParam(int nID, const char* pFileName) {
  if (pFileName == nullptr) return 1;
  m_nDesID = static_cast<uint8_t>(nID);
  const std::string file = pFileName;
  const std::string section = SectionName(nID);

  const struct {
    const char* key;
    int value;
    bool endsWithCrLf;
  } connectionKeys[] = {
      {"COM", m_nPortNum, false},
      {"Baudrate", m_nBaudrate, false},
      {"DesID", m_nDesID, true},
  };
  for (const auto& k : connectionKeys) {
    WriteProfileString(file, section, k.key, ValueText(k.value, k.endsWithCrLf));
  }

  for (int nChannel = 0; nChannel < kChannels; ++nChannel) {
    for (const ChannelKey& k : kChannelKeys) {
      int value = 0;
      if ((this->*k.read)(nID, nChannel, &value) != 1) continue;
      const std::string key = "CH" + std::to_string(nChannel) + k.prefix;
      WriteProfileString(file, section, key, ValueText(value, k.endsWithCrLf));
    }
  }
  return 1;
}
