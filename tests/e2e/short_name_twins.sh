# Sourced by the download tests. make_short_name_twins SAMPLE writes Y10.KVT and Y06.KVT
# beside the sample flight: copies with the year of the date record set to 2016 and 2006, so
# that all three share the sample's day, serial and flight of the day, and with them its
# short name. Calls the sourcing script's fail when the sample's date record is not where
# the copies change it.
make_short_name_twins() {
  local sample=$1 dir y
  dir=$(dirname "$sample")
  [ "$(od -An -tx1 -j10 -N5 "$sample" | tr -d ' ')" = fb0f07001a ] ||
    fail "the date record of the sample is not where this case expects it"
  for y in 10 06; do
    cp "$sample" "$dir/Y$y.KVT"
    printf "\\x$y" | dd of="$dir/Y$y.KVT" bs=1 seek=14 conv=notrunc 2>/dev/null
  done
}
