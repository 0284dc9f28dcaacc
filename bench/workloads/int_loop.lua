-- int_loop.rbs in Lua 5.4.
local total = 0
for i = 1, 3000000 do
  total = total + (i % 7) * 3 - 1
end
print(total)
