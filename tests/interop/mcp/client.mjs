// Drives the agent server with the official MCP client over Streamable HTTP.
//   node client.mjs URL TOKEN changes|readonly|wrong-token [SEARCH_WORD] [SEND_TO]
// Prints one line per step; exits 1 at the first step that does not hold.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, mode, searchWord = "Письмо", sendTo = "friend@example.org"] = process.argv.slice(2);
const reading = ["list_accounts", "list_messages", "search_messages", "read_message", "recent_codes", "refresh"];
const changing = ["send_message", "mark_read", "archive", "trash", "set_category"];

function check(condition, what) {
  if (!condition) {
    console.log(`FAIL ${what}`);
    process.exit(1);
  }
  console.log(`ok ${what}`);
}

async function call(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  check(result.isError === false, `${name} answers without error: ${JSON.stringify(result.content)}`);
  check(JSON.stringify(result.structuredContent, null, 2) === result.content[0].text, `${name} text is the indented value`);
  return result.structuredContent;
}

const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
});
const client = new Client({ name: "olvik-interop", version: "1.0.0" });

if (mode === "wrong-token") {
  let failed = false;
  try {
    await client.connect(transport);
  } catch (error) {
    failed = true;
    console.log(`refused: ${error.message}`);
  }
  check(failed, "a wrong token fails to connect");
  process.exit(0);
}

await client.connect(transport);
check(client.getServerVersion()?.name === "olvik", "server names itself olvik");
const names = (await client.listTools()).tools.map((tool) => tool.name);
check(JSON.stringify(names) === JSON.stringify(mode === "changes" ? [...reading, ...changing] : reading),
      `tool list for ${mode}: ${names.join(",")}`);

const accounts = await call(client, "list_accounts");
check(accounts.accounts.length > 0, "an account is listed");
const listed = await call(client, "list_messages", { limit: 5 });
check(listed.messages.length > 0, "the inbox lists cached messages");
const found = await call(client, "search_messages", { query: searchWord });
check(found.messages.length > 0, `search finds "${searchWord}"`);
const read = await call(client, "read_message", { id: listed.messages[0].id });
check(typeof read.text === "string", "read_message gives the text");
await call(client, "recent_codes");
await call(client, "refresh");

if (mode === "changes") {
  const sent = await call(client, "send_message", { to: [sendTo], subject: "Из теста агента", body: "Привет" });
  check(sent.scheduled === true && sent.sends_in_seconds === 30, "send_message is held in the outbox");
}
await client.close();
